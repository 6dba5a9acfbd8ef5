import hljs from "highlight.js/lib/core";
import bash from "highlight.js/lib/languages/bash";
import c from "highlight.js/lib/languages/c";
import cpp from "highlight.js/lib/languages/cpp";
import css from "highlight.js/lib/languages/css";
import diff from "highlight.js/lib/languages/diff";
import dockerfile from "highlight.js/lib/languages/dockerfile";
import go from "highlight.js/lib/languages/go";
import ini from "highlight.js/lib/languages/ini";
import java from "highlight.js/lib/languages/java";
import javascript from "highlight.js/lib/languages/javascript";
import json from "highlight.js/lib/languages/json";
import lua from "highlight.js/lib/languages/lua";
import markdown from "highlight.js/lib/languages/markdown";
import python from "highlight.js/lib/languages/python";
import ruby from "highlight.js/lib/languages/ruby";
import rust from "highlight.js/lib/languages/rust";
import scss from "highlight.js/lib/languages/scss";
import sql from "highlight.js/lib/languages/sql";
import swift from "highlight.js/lib/languages/swift";
import typescript from "highlight.js/lib/languages/typescript";
import xml from "highlight.js/lib/languages/xml";
import yaml from "highlight.js/lib/languages/yaml";

type LanguageFn = Parameters<typeof hljs.registerLanguage>[1];

/** The fence names the rendered page highlights, by grammar. */
const GRAMMARS: ReadonlyArray<[LanguageFn, string[]]> = [
  [javascript, ["javascript", "js", "jsx"]],
  [typescript, ["typescript", "ts", "tsx"]],
  [python, ["python", "py"]],
  [go, ["go", "golang"]],
  [rust, ["rust", "rs"]],
  [java, ["java"]],
  [c, ["c"]],
  [cpp, ["cpp"]],
  [swift, ["swift"]],
  [bash, ["bash", "sh", "zsh", "shell"]],
  [json, ["json"]],
  [yaml, ["yaml", "yml"]],
  [xml, ["xml", "html", "svg"]],
  [css, ["css"]],
  [scss, ["scss"]],
  [sql, ["sql"]],
  [markdown, ["markdown", "md"]],
  [dockerfile, ["dockerfile"]],
  [ini, ["toml", "ini"]],
  [ruby, ["ruby", "rb"]],
  [lua, ["lua"]],
  [diff, ["diff"]],
];

// A private instance: only the names above are known, whatever else the library ships.
const highlighter = hljs.newInstance();
highlighter.configure({ classPrefix: "hljs-" });
for (const [grammar, [name, ...aliases]] of GRAMMARS) {
  highlighter.registerLanguage(name, grammar);
  highlighter.registerAliases(aliases, { languageName: name });
}

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

/** The first word of a fence's info string. */
export function fenceLanguage(info: string | undefined): string {
  return (info ?? "").trim().split(/\s+/)[0] ?? "";
}

/** Highlighted HTML of a code block; escaped plain text for languages the page does not know. */
export function highlightCode(code: string, language: string): string {
  const name = language.toLowerCase();
  if (name && highlighter.getLanguage(name)) {
    return highlighter.highlight(code, { language: name, ignoreIllegals: true }).value;
  }
  return escapeHtml(code);
}

/**
 * A fenced block as the page shows it: an action row with the language and a copy button whose
 * `data-copy-code` carries the code, then the highlighted code.
 */
export function codeBlockHtml(code: string, info: string | undefined, copyLabel: string): string {
  const lang = fenceLanguage(info);
  const langTag = lang ? `<span class="md-code-lang">${escapeHtml(lang)}</span>` : "";
  const langClass = lang ? ` language-${escapeHtml(lang)}` : "";
  return (
    `<div class="md-code-wrap"><div class="md-code-actions">${langTag}` +
    `<button type="button" class="md-code-copy" data-copy-code="${escapeHtml(encodeURIComponent(code))}">` +
    `${escapeHtml(copyLabel)}</button></div>` +
    `<pre><code class="hljs${langClass}">${highlightCode(code, lang)}</code></pre></div>`
  );
}
