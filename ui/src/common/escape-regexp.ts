const REGEX_SYNTAX = /[.*+?^${}()|[\]\\]/g;

/** Escapes a text for use as a literal inside a regular expression. */
export function escapeRegExp(text: string): string {
  return text.replace(REGEX_SYNTAX, "\\$&");
}
