/** The find bar of the shown file. */
export interface FindState {
  open: boolean;
  query: string;
  /** Index of the active match. */
  active: number;
  count: number;
  /** The shown text is still being read; its matches are counted once it is whole. */
  waiting: boolean;
  /** Bumped when the field should take focus and select its text. */
  focusToken: number;
}

export const NO_FIND: FindState = {
  open: false,
  query: "",
  active: 0,
  count: 0,
  waiting: false,
  focusToken: 0,
};

export function withQuery(f: FindState, query: string): FindState {
  return { ...f, query, active: 0 };
}

/** The code view counted the matches; the same state when nothing changes. */
export function withCount(f: FindState, count: number): FindState {
  if (f.count === count && !f.waiting && f.active < Math.max(1, count)) return f;
  return {
    ...f,
    count,
    waiting: false,
    active: count === 0 ? 0 : Math.min(f.active, count - 1),
  };
}

/** Nothing is counted until the shown text is whole; the same state when already waiting. */
export function waitingForText(f: FindState): FindState {
  return f.waiting && f.count === 0 ? f : { ...f, count: 0, active: 0, waiting: true };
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
