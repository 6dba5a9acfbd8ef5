import { Lexer, type Token } from "marked";

/**
 * A step's note is plain text with three kinds of inline markup: bold, code and links. The
 * Markdown library reads it; everything beyond those three shows as the text it is.
 */
export type NoteSpan =
  | { kind: "text"; text: string }
  | { kind: "bold"; text: string }
  | { kind: "code"; text: string }
  | { kind: "link"; text: string; href: string };

/** Paragraphs, each a list of lines, each a list of spans. */
export type NoteDocument = NoteSpan[][][];

const WEB_LINK = /^https?:\/\//i;
const IDENTIFIER = /^[\p{L}_$][\p{L}\p{N}_$]*$/u;

/** Whether inline code names a symbol that can be looked up in the file. */
export function isPlainIdentifier(code: string): boolean {
  return IDENTIFIER.test(code);
}

/** The paragraphs of a note: split at blank lines, each trimmed, empty ones dropped. */
export function noteParagraphs(explanation: string): string[][] {
  return explanation
    .split(/\r?\n[ \t]*\r?\n/)
    .map((paragraph) => paragraph.trim())
    .filter((paragraph) => paragraph !== "")
    .map((paragraph) => paragraph.split(/\r?\n/));
}

function plainOf(tokens: readonly Token[] | undefined, fallback: string): string {
  if (!tokens) return fallback;
  return tokens.map((token) => tokenText(token)).join("");
}

function tokenText(token: Token): string {
  switch (token.type) {
    case "codespan":
      return token.text;
    case "strong":
    case "em":
    case "del":
    case "link":
      return plainOf(token.tokens, token.text);
    case "escape":
    case "text":
      return token.text;
    default:
      return token.raw;
  }
}

function push(spans: NoteSpan[], span: NoteSpan) {
  const last = spans[spans.length - 1];
  if (last && last.kind === span.kind && span.kind !== "link") last.text += span.text;
  else spans.push(span);
}

/** The spans of one line of a note. */
export function lineSpans(line: string): NoteSpan[] {
  const spans: NoteSpan[] = [];
  for (const token of Lexer.lexInline(line, { gfm: true })) {
    if (token.type === "strong") push(spans, { kind: "bold", text: tokenText(token) });
    else if (token.type === "codespan") push(spans, { kind: "code", text: tokenText(token) });
    else if (token.type === "link" && token.raw.startsWith("[") && WEB_LINK.test(token.href)) {
      spans.push({ kind: "link", text: tokenText(token), href: token.href });
    } else if (token.type === "link") push(spans, { kind: "text", text: token.raw });
    else push(spans, { kind: "text", text: tokenText(token) });
  }
  return spans;
}

export function parseNote(explanation: string): NoteDocument {
  return noteParagraphs(explanation).map((lines) => lines.map(lineSpans));
}

/** A line of a note as it reads, without markup. */
export function plainLine(line: string): string {
  return lineSpans(line)
    .map((span) => span.text)
    .join("");
}

/** A whole note as one line of plain text, white space collapsed. */
export function plainNote(explanation: string): string {
  return noteParagraphs(explanation).flat().map(plainLine).join(" ").replace(/\s+/g, " ").trim();
}
