/** A last connection the host reports counts as "connected" for this long. */
export const RECENT_AGENT_MS = 24 * 60 * 60 * 1000;
/** How long the copy button reads "Copied". */
export const COPIED_MS = 1800;
/** How long the prompt box flashes after a copy. */
export const FLASH_MS = 220;

export interface HostAgentInfo {
  lastClientName: string | null;
  lastConnectedAt: number;
}

export type GuideStatus = { kind: "connected"; name: string } | { kind: "waiting" } | null;

/**
 * What the guide says about the agent, first match wins: an agent that connected during this
 * page's life; waiting, once the prompt was copied here; the host's agent of the last 24 hours.
 */
export function guideStatus(
  connectedName: string | null,
  waiting: boolean,
  host: HostAgentInfo | null,
  now: number,
): GuideStatus {
  if (connectedName) return { kind: "connected", name: connectedName };
  if (waiting) return { kind: "waiting" };
  if (host?.lastClientName && now - host.lastConnectedAt <= RECENT_AGENT_MS) {
    return { kind: "connected", name: host.lastClientName };
  }
  return null;
}

/** The host's onboarding answer, or null when it has no usable shape. */
export function asOnboardingInfo(
  value: unknown,
): (HostAgentInfo & { cliPath: string | null }) | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  return {
    cliPath: typeof v.cliPath === "string" && v.cliPath !== "" ? v.cliPath : null,
    lastClientName:
      typeof v.lastClientName === "string" && v.lastClientName !== "" ? v.lastClientName : null,
    lastConnectedAt: typeof v.lastConnectedAt === "number" ? v.lastConnectedAt : 0,
  };
}

/** The launcher the guide names until the host says where the companion is. */
export function defaultCliPath(platform: "windows" | "linux"): string {
  return platform === "windows" ? "vantle.cmd" : "vantle";
}
