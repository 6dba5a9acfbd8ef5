import { useEffect, useRef } from "react";
import { useReader } from "../reader/use-reader";
import { useCommand, useShellServices, useShellState } from "../shell/shell-context";
import { useEditorCodeEffect } from "../viewer/editor-code-loader";

/**
 * The language servers in the reader: their features in every code view, the diagnostics
 * toggle (Ctrl+Shift+M, the View menu, the host's event) with its toast, and the servers'
 * state in the header's whisper. Renders nothing.
 */
export function LspRuntime() {
  const { lsp, editorExtensions } = useReader();
  const services = useShellServices();
  const shown = useShellState().flags.diagnostics;

  useEditorCodeEffect(
    (code) => editorExtensions.register("language-client", lsp.clientWith(code).editorExtension),
    [editorExtensions, lsp],
  );

  useCommand(services.commands, "toggle-diag", () =>
    services.setDiagnosticsShown(!services.current().flags.diagnostics),
  );

  // Every way of changing the flag (keys, menu, host event) ends here; the first render only
  // tells the store the starting value.
  const first = useRef(true);
  useEffect(() => {
    lsp.setDiagnosticsShown(shown);
    if (first.current) {
      first.current = false;
      return;
    }
    const t = services.catalogue.messages;
    services.showToast(shown ? t.diagnosticsEnabledToast : t.diagnosticsHiddenToast);
  }, [shown, lsp, services]);

  useEffect(() => {
    lsp.listen();
    const update = () => services.setStatusWhisper(lsp.status.text(services.catalogue.messages));
    const offs = [lsp.status.subscribe(update), services.catalogue.subscribe(update)];
    return () => offs.forEach((off) => off());
  }, [lsp, services]);

  return null;
}
