import { escapeRegExp } from "../common/escape-regexp";

/** A pattern source for w as a whole token: not touching letters, digits, "_" or "$". */
export const tokenSource = (w: string): string =>
  `(?<![A-Za-z0-9_$])${escapeRegExp(w)}(?![A-Za-z0-9_$])`;

/** Offset of w's first occurrence as a token in text, or -1. */
export function tokenIndex(text: string, w: string): number {
  return new RegExp(tokenSource(w)).exec(text)?.index ?? -1;
}
