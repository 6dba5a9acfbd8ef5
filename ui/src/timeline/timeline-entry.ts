/** A recorded version of a file, as the host lists it (newest first). */
export interface TimelineEntry {
  id: string;
  hash: string;
  /** Milliseconds since 1970 UTC. */
  timestamp: number;
  source: string;
  label?: string;
  added: number;
  removed: number;
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The entries of a host answer; malformed items are skipped. */
export function asTimelineEntries(value: unknown): TimelineEntry[] {
  if (!Array.isArray(value)) return [];
  const out: TimelineEntry[] = [];
  for (const item of value) {
    if (!item || typeof item !== "object") continue;
    const v = item as Record<string, unknown>;
    if (typeof v.hash !== "string") continue;
    out.push({
      id: typeof v.id === "string" ? v.id : "",
      hash: v.hash,
      timestamp: num(v.timestamp),
      source: typeof v.source === "string" ? v.source : "",
      label: typeof v.label === "string" && v.label !== "" ? v.label : undefined,
      added: num(v.added),
      removed: num(v.removed),
    });
  }
  return out;
}
