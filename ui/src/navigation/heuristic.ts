import { baseName } from "../common/paths";
import { definitionScore, importedModule, isCommentLike } from "./definition-score";
import { tokenIndex } from "./token";

/** A line that mentions the word, scored as a probable definition. */
export interface Candidate {
  path: string;
  /** 1-based. */
  line: number;
  /** 0-based offset of the word in the line. */
  character: number;
  text: string;
  score: number;
}

/** Where a found name leads: one place to jump to, a list to choose from, or nothing. */
export type Finding =
  | { kind: "jump"; target: Candidate }
  | { kind: "list"; header: "defs" | "refs"; items: Candidate[] }
  | { kind: "none" };

/** Scores at or above this are definitions. */
export const DEFINITION_SCORE = 80;
const WEAK_DEFINITION_SCORE = 65;
/** A lone best within this many points of the rest is taken without asking. */
const CLEAR_LEAD = 5;
/** Lines longer than this are data, not code. */
const MAX_LINE = 1000;
const PROSE_EXTENSIONS = new Set(["md", "mdx", "txt", "json", "lock"]);

export const extensionOf = (path: string): string => {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
};

const stem = (path: string): string => {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : name).toLowerCase();
};

/** The current document's lines that mention w as a token. */
export function documentCandidates(path: string, lines: readonly string[], w: string): Candidate[] {
  const ext = extensionOf(path);
  const out: Candidate[] = [];
  lines.forEach((text, i) => {
    if (text.length > MAX_LINE) return;
    const character = tokenIndex(text, w);
    if (character < 0) return;
    out.push({ path, line: i + 1, character, text, score: definitionScore(text, w, ext) });
  });
  return out;
}

/** A line another file holds, as the content search listed it. */
export interface FoundLine {
  path: string;
  line: number;
  text: string;
}

/** Lines of other files that mention w; prose and data files never define anything. */
export function searchCandidates(
  found: readonly FoundLine[],
  currentPath: string,
  w: string,
): Candidate[] {
  const seen = new Set<string>();
  const out: Candidate[] = [];
  for (const f of found) {
    if (f.path === currentPath) continue;
    const key = `${f.line}\n${f.path}`;
    if (seen.has(key)) continue;
    const character = tokenIndex(f.text, w);
    if (character < 0) continue;
    seen.add(key);
    const ext = extensionOf(f.path);
    const score = PROSE_EXTENSIONS.has(ext) ? 0 : definitionScore(f.text, w, ext);
    out.push({ path: f.path, line: f.line, character, text: f.text, score });
  }
  return out;
}

/**
 * Decides where a word leads from its candidates: the probable definitions, narrowed by the
 * module the caret's import line names or by the current file, jumped to when one stands out,
 * else listed; standing on a definition lists the other mentions instead.
 */
export function decide(
  candidates: readonly Candidate[],
  from: { path: string; line: number; lineText: string },
): Finding {
  if (candidates.length === 0) return { kind: "none" };
  const order = (a: Candidate, b: Candidate): number =>
    b.score - a.score ||
    Number(b.path === from.path) - Number(a.path === from.path) ||
    a.path.localeCompare(b.path) ||
    a.line - b.line;
  const isCursorLine = (c: Candidate) => c.path === from.path && c.line === from.line;

  let defs = candidates.filter((c) => c.score >= DEFINITION_SCORE);
  if (defs.length === 0) defs = candidates.filter((c) => c.score >= WEAK_DEFINITION_SCORE);
  defs = [...defs].sort(order);
  const onDefinition = defs.some(isCursorLine);
  defs = defs.filter((c) => !isCursorLine(c));

  const module = importedModule(from.lineText.trim());
  if (module && defs.length > 1) {
    const named = defs.filter((c) => stem(c.path) === module);
    if (named.length > 0) defs = named;
  }
  if (!onDefinition && !module && defs.length > 1) {
    const here = defs.filter((c) => c.path === from.path);
    if (here.length === 1) defs = here;
  }
  if (!onDefinition && defs.length === 1) return { kind: "jump", target: defs[0] };
  if (!onDefinition && defs.length > 1) {
    const close = defs.filter((c) => c.score >= defs[0].score - CLEAR_LEAD);
    if (close.length === 1) return { kind: "jump", target: close[0] };
  }
  if (onDefinition || defs.length === 0) {
    const refs = candidates
      .filter((c) => !isCursorLine(c) && !isCommentLike(c.text.trim()))
      .sort(order);
    return { kind: "list", header: "refs", items: refs };
  }
  return { kind: "list", header: "defs", items: defs };
}

/** The content-search query for w: a whole-word pattern for plain identifiers, else the text. */
export const searchQueryFor = (w: string): string =>
  /^[A-Za-z0-9_]+$/.test(w) ? `/\\b${w}\\b/` : w;

/** Where the search starts: the file and line the word stands on. */
export interface TextLookup {
  word: string;
  path: string;
  /** 1-based. */
  line: number;
  /** The current document's lines (the open, possibly unsaved text). */
  lines: readonly string[];
  /** Lines of other files mentioning the word, or null without a project; failures give none. */
  search: ((query: string) => Promise<readonly FoundLine[]>) | null;
}

/** The text heuristic: candidates from this document and the project's content search. */
export async function findByText(l: TextLookup): Promise<Finding> {
  if (l.word.length < 2) return { kind: "none" };
  const own = documentCandidates(l.path, l.lines, l.word);
  let found: readonly FoundLine[] = [];
  if (l.search) {
    try {
      found = await l.search(searchQueryFor(l.word));
    } catch {
      found = [];
    }
  }
  const candidates = [...own, ...searchCandidates(found, l.path, l.word)];
  return decide(candidates, { path: l.path, line: l.line, lineText: l.lines[l.line - 1] ?? "" });
}
