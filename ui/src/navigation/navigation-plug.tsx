import { useEffect } from "react";
import { useReader, useStore } from "../reader/use-reader";
import { useCommand, useShellServices } from "../shell/shell-context";
import { useEditorCodeEffect } from "../viewer/editor-code-loader";
import { SymbolPopover } from "./SymbolPopover";

/**
 * Definition navigation in the reader: F12, Ctrl+click and the Ctrl-hover link in every code
 * view, back and forward (Alt+Left, Alt+Right, the menus, the host's events), the reset with
 * the project, and the symbol popover.
 */
export function NavigationRuntime() {
  const { navigation, editorExtensions } = useReader();
  const services = useShellServices();
  const { popover } = useStore(navigation);

  useEditorCodeEffect(
    (code) =>
      editorExtensions.register(
        "navigation",
        code.gotoExtension({
          lookup: (req) => void navigation.goToDefinition(req),
          dismiss: () => navigation.closePopover(),
        }),
      ),
    [editorExtensions, navigation],
  );

  useEffect(() => services.hooks.onProjectReset(() => navigation.reset()), [services, navigation]);

  useCommand(services.commands, "nav-back", () => navigation.back());
  useCommand(services.commands, "nav-forward", () => navigation.forward());

  return popover ? <SymbolPopover store={navigation} popover={popover} /> : null;
}
