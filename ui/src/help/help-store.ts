import {
  asOnboardingInfo,
  COPIED_MS,
  defaultCliPath,
  FLASH_MS,
  type HostAgentInfo,
} from "./onboarding";
import type { HelpPage } from "./help-keys";

export const HELP_PATHS: Readonly<Record<HelpPage, string>> = {
  shortcuts: "viewer://shortcuts",
  mcp: "viewer://mcp",
};

export function helpPageOf(path: string | null): HelpPage | null {
  if (path === HELP_PATHS.shortcuts) return "shortcuts";
  if (path === HELP_PATHS.mcp) return "mcp";
  return null;
}

export interface HelpState {
  /** The shortcut page's filter; cleared whenever the shown page changes. */
  filter: string;
  cliPath: string;
  hostAgent: HostAgentInfo | null;
  /** The prompt was copied on the guide: wait for an agent to connect. */
  waiting: boolean;
  copied: boolean;
  flash: boolean;
}

export interface HelpBridge {
  getMcpOnboardingInfo(): Promise<unknown>;
}

/** The help pages' state: the shortcut filter and the agent guide's onboarding status. */
export class HelpStore {
  state: HelpState;
  private readonly listeners = new Set<() => void>();
  private copiedTimer: ReturnType<typeof setTimeout> | undefined;
  private flashTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly bridge: HelpBridge,
    platform: "windows" | "linux",
    private readonly copy: (text: string) => Promise<boolean>,
  ) {
    this.state = {
      filter: "",
      cliPath: defaultCliPath(platform),
      hostAgent: null,
      waiting: false,
      copied: false,
      flash: false,
    };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getState = (): HelpState => this.state;

  private set(partial: Partial<HelpState>): void {
    this.state = { ...this.state, ...partial };
    for (const l of [...this.listeners]) l();
  }

  setFilter(filter: string): void {
    if (filter !== this.state.filter) this.set({ filter });
  }

  private onboarding: Promise<void> | null = null;

  /**
   * Asks the host where the companion is and which agent connected last (one request at a
   * time); failures change nothing.
   */
  refreshOnboarding(): Promise<void> {
    this.onboarding ??= this.askOnboarding().finally(() => (this.onboarding = null));
    return this.onboarding;
  }

  private async askOnboarding(): Promise<void> {
    let info;
    try {
      info = asOnboardingInfo(await this.bridge.getMcpOnboardingInfo());
    } catch {
      return;
    }
    if (!info) return;
    this.set({
      cliPath: info.cliPath ?? this.state.cliPath,
      hostAgent: { lastClientName: info.lastClientName, lastConnectedAt: info.lastConnectedAt },
    });
  }

  /** Copies the prompt, flashes the box, reads "Copied" for a while and starts waiting. */
  async copyPrompt(prompt: string): Promise<void> {
    await this.copy(prompt);
    clearTimeout(this.copiedTimer);
    clearTimeout(this.flashTimer);
    this.set({ copied: true, flash: true, waiting: true });
    this.flashTimer = setTimeout(() => this.set({ flash: false }), FLASH_MS);
    this.copiedTimer = setTimeout(() => this.set({ copied: false }), COPIED_MS);
  }
}
