/** Opening fence: three or more backticks or tildes, after any indent and block-quote marks. */
const FENCE_OPEN = /^\s*(?:>\s?)*(`{3,}|~{3,})/;
/** A list item carrying a task marker, optionally inside block quotes. */
const TASK_LINE = /^(\s*(?:>\s?)*\s*(?:[-*+]|\d{1,9}[.)])[ \t]+\[)([ xX])(\])(?=[ \t]+\S)/;

function closesFence(line: string, fence: string): boolean {
  const m = /^\s*(?:>\s?)*(`{3,}|~{3,})\s*$/.exec(line);
  return m !== null && m[1][0] === fence[0] && m[1].length >= fence.length;
}

/** One character of the text replaced: a task marker flipped. */
export interface TaskFlip {
  at: number;
  insert: string;
}

/**
 * Where the task marker of the `ordinal`-th task line (0-based, counted as the preview numbers
 * its checkboxes) sits and what it becomes, or null when there is no such line. Lines inside
 * fenced code are never tasks.
 */
export function taskFlip(text: string, ordinal: number): TaskFlip | null {
  let fence: string | null = null;
  let seen = 0;
  for (let start = 0; start <= text.length;) {
    const nl = text.indexOf("\n", start);
    const end = nl < 0 ? text.length : nl;
    const line = text.slice(start, end);
    const next = end + 1;
    if (fence !== null) {
      if (closesFence(line, fence)) fence = null;
    } else {
      const open = FENCE_OPEN.exec(line);
      const task = open ? null : TASK_LINE.exec(line);
      if (open) fence = open[1];
      else if (task && seen++ === ordinal) {
        return { at: start + task[1].length, insert: task[2] === " " ? "x" : " " };
      }
    }
    start = next;
  }
  return null;
}

/** The text with that task's marker flipped, or null. */
export function toggleTask(text: string, ordinal: number): string | null {
  const flip = taskFlip(text, ordinal);
  return flip && text.slice(0, flip.at) + flip.insert + text.slice(flip.at + 1);
}
