import { isEditable } from "../common/editable";
import { useEffect, useLayoutEffect, useRef } from "react";
import { isHelpPath } from "../common/paths";
import type { Reader } from "../reader/reader";
import { useReader, useStore } from "../reader/use-reader";
import type { ViewerContext, ViewerRow } from "../reader/viewer-table";
import { useCatalogue, useCommand, useShellServices, useShellState } from "../shell/shell-context";
import { agentPrompt, systemName } from "./agent-prompt";
import { AgentGuidePage } from "./AgentGuidePage";
import { helpPageKey, type HelpPage } from "./help-keys";
import { HELP_PATHS, helpPageOf } from "./help-store";
import { guideStatus } from "./onboarding";
import { ShortcutsPage } from "./ShortcutsPage";

/** The prompt as the guide shows it now. */
function currentPrompt(reader: Reader): string {
  const { catalogue, platform } = reader.services;
  return agentPrompt(catalogue.locale, reader.help.state.cliPath, systemName(platform));
}

/** Opens a help page in its pinned tab; when toggling, an active page closes instead. */
function openHelp(reader: Reader, page: HelpPage, toggle: boolean): void {
  const { viewer, services } = reader;
  const path = HELP_PATHS[page];
  if (toggle && viewer.state.activePath === path) {
    void viewer.close(path);
    return;
  }
  const t = services.catalogue.messages;
  viewer.openHelpTab(path, page === "shortcuts" ? t.shortcutsShort : t.connectAgentShort);
}

function HelpBody({ reader, path }: ViewerContext) {
  const services = reader.services;
  const { t, locale, setting } = useCatalogue(services.catalogue);
  const { lastAgent } = useShellState();
  const help = useStore(reader.help);
  const page = helpPageOf(path);
  const scroller = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    scroller.current?.scrollTo({ top: 0 });
  }, [page]);
  const setLanguage = (next: typeof setting) => services.catalogue.setSetting(next);
  return (
    <div className="help-scroll" ref={scroller}>
      {page === "shortcuts" ? (
        <ShortcutsPage
          t={t}
          locale={locale}
          setting={setting}
          filter={help.filter}
          onSetLanguage={setLanguage}
          onOpenGuide={() => openHelp(reader, "mcp", false)}
        />
      ) : page === "mcp" ? (
        <AgentGuidePage
          t={t}
          locale={locale}
          setting={setting}
          cliPath={help.cliPath}
          os={systemName(services.platform)}
          status={guideStatus(
            lastAgent?.clientName ?? null,
            help.waiting,
            help.hostAgent,
            Date.now(),
          )}
          copied={help.copied}
          flash={help.flash}
          onCopy={(prompt) => void reader.help.copyPrompt(prompt)}
          onSetLanguage={setLanguage}
          onBack={() => openHelp(reader, "shortcuts", false)}
        />
      ) : null}
    </div>
  );
}

/** Tabs whose path starts "viewer://" show a help page. */
export const helpRow: ViewerRow = { id: "help", shows: (c) => isHelpPath(c.path), View: HelpBody };

/**
 * The Help menu's commands and the quick links, the help pages' own keys (taken before every
 * other handler), the onboarding request, and tab titles that follow the language.
 */
export function HelpRuntime() {
  const reader = useReader();
  const services = useShellServices();
  const { viewer, help } = reader;
  const { activePath } = useStore(viewer);
  const { t } = useCatalogue(services.catalogue);
  const page = helpPageOf(activePath);

  useCommand(services.commands, "shortcuts", () => openHelp(reader, "shortcuts", true));
  useCommand(services.commands, "mcp-guide", () => openHelp(reader, "mcp", false));
  useCommand(services.commands, "mcp-copy", () => {
    openHelp(reader, "mcp", false);
    // The prompt names the companion's real path: copy once the host has told it.
    void help.refreshOnboarding().then(() => help.copyPrompt(currentPrompt(reader)));
  });

  useEffect(() => {
    services.publishViewStatus({ activeHelpPage: page });
    help.setFilter("");
  }, [page, services, help]);

  // Asked each time the help view comes up after other content, not between its two pages.
  const helpShown = page !== null;
  useEffect(() => {
    if (helpShown) void help.refreshOnboarding();
  }, [helpShown, help]);

  useEffect(() => {
    viewer.relabelTab(HELP_PATHS.shortcuts, t.shortcutsShort);
    viewer.relabelTab(HELP_PATHS.mcp, t.connectAgentShort);
  }, [t, viewer]);

  useEffect(() => {
    if (!page) return;
    const onKey = (event: KeyboardEvent) => {
      if (isEditable(document.activeElement)) return;
      const selection = window.getSelection()?.toString() ?? "";
      const outcome = helpPageKey(page, event, help.state.filter, selection !== "");
      if (!outcome) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (outcome.type === "filter") help.setFilter(outcome.filter);
      else if (outcome.type === "close") void viewer.close(HELP_PATHS[page]);
      else void help.copyPrompt(currentPrompt(reader));
    };
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [page, help, viewer, reader]);

  return null;
}
