import { markdownLines } from "./fences";

/** A list item carrying a task marker, optionally inside block quotes. */
const TASK_LINE = /^(\s*(?:>\s?)*\s*(?:[-*+]|\d{1,9}[.)])[ \t]+\[)([ xX])(\])(?=[ \t]+\S)/;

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
  let seen = 0;
  for (const line of markdownLines(text)) {
    if (line.fenced) continue;
    const task = TASK_LINE.exec(line.text);
    if (task && seen++ === ordinal) {
      return { at: line.start + task[1].length, insert: task[2] === " " ? "x" : " " };
    }
  }
  return null;
}

/** The text with that task's marker flipped, or null. */
export function toggleTask(text: string, ordinal: number): string | null {
  const flip = taskFlip(text, ordinal);
  return flip && text.slice(0, flip.at) + flip.insert + text.slice(flip.at + 1);
}
