import { describe, expect, it } from "vitest";
import { NO_FIND, stepped, waitingForText, withCount, withQuery } from "./find-state";

describe("find bar waiting for a whole text", () => {
  it("counts nothing while waiting and counts afresh once the text is whole", () => {
    const open = withCount(withQuery({ ...NO_FIND, open: true }, "v1"), 3);
    const stepping = stepped(open, 1);
    expect(stepping.active).toBe(1);
    const waiting = waitingForText(stepping);
    expect(waiting).toMatchObject({ waiting: true, count: 0, active: 0, query: "v1" });
    expect(waitingForText(waiting)).toBe(waiting);
    expect(stepped(waiting, 1)).toBe(waiting);
    // A count of zero after the wait is a real answer, not the same state.
    expect(withCount(waiting, 0)).toMatchObject({ waiting: false, count: 0 });
    expect(withCount(waiting, 7)).toMatchObject({ waiting: false, count: 7, active: 0 });
  });
});
