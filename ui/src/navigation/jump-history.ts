import type { PathEntry, PathMove } from "../viewer/path-state";

/** A place in a file: 1-based line, 0-based character. */
export interface Place {
  path: string;
  line: number;
  character: number;
}

/** Entries kept on the back stack; the oldest go first. */
export const BACK_LIMIT = 50;

/** The back and forward stacks of definition jumps; their places follow renames in the tree. */
export class JumpHistory implements PathEntry {
  private back: Place[] = [];
  private forward: Place[] = [];

  /** A new jump from a place: it can be gone back to, and what was ahead is dropped. */
  recordJump(from: Place): void {
    this.back.push(from);
    if (this.back.length > BACK_LIMIT) this.back.shift();
    this.forward = [];
  }

  /** Steps back: `here` (null when no file is shown) becomes the way forward. */
  goBack(here: Place | null): Place | null {
    return this.step(this.back, this.forward, here);
  }

  goForward(here: Place | null): Place | null {
    return this.step(this.forward, this.back, here);
  }

  /** Paths renamed in the tree keep their places; deleted ones are forgotten. */
  rekey(moved: PathMove): void {
    const move = (p: Place): Place => ({ ...p, path: moved(p.path) ?? p.path });
    this.back = this.back.map(move);
    this.forward = this.forward.map(move);
  }

  purge(gone: (path: string) => boolean): void {
    this.back = this.back.filter((p) => !gone(p.path));
    this.forward = this.forward.filter((p) => !gone(p.path));
  }

  recordedPaths(): string[] {
    return [...this.back, ...this.forward].map((p) => p.path);
  }

  clear(): void {
    this.back = [];
    this.forward = [];
  }

  private step(from: Place[], to: Place[], here: Place | null): Place | null {
    const target = from.pop();
    if (!target) return null;
    if (here) to.push(here);
    return target;
  }
}
