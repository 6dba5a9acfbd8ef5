/** The find bar of the shown file. */
export interface FindState {
  open: boolean;
  query: string;
  /** Index of the active match. */
  active: number;
  count: number;
  /** Bumped when the field should take focus and select its text. */
  focusToken: number;
}

export const NO_FIND: FindState = { open: false, query: "", active: 0, count: 0, focusToken: 0 };

export function withQuery(f: FindState, query: string): FindState {
  return { ...f, query, active: 0 };
}

/** The code view counted the matches; the same state when nothing changes. */
export function withCount(f: FindState, count: number): FindState {
  if (f.count === count && f.active < Math.max(1, count)) return f;
  return { ...f, count, active: count === 0 ? 0 : Math.min(f.active, count - 1) };
}

/** Steps to the next or previous match, wrapping around; the same state without matches. */
export function stepped(f: FindState, delta: 1 | -1): FindState {
  if (f.count === 0) return f;
  return { ...f, active: (f.active + delta + f.count) % f.count };
}

/** Closed, keeping the focus token so that a later opening still takes the focus. */
export function closed(f: FindState): FindState {
  return { ...NO_FIND, focusToken: f.focusToken };
}
