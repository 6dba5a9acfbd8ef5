import { StreamLanguage, type Language, type LanguageSupport } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
import { cpp } from "@codemirror/lang-cpp";
import { css } from "@codemirror/lang-css";
import { go } from "@codemirror/lang-go";
import { html } from "@codemirror/lang-html";
import { java } from "@codemirror/lang-java";
import { javascript } from "@codemirror/lang-javascript";
import { json } from "@codemirror/lang-json";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { php } from "@codemirror/lang-php";
import { python } from "@codemirror/lang-python";
import { rust } from "@codemirror/lang-rust";
import { sql } from "@codemirror/lang-sql";
import { vue } from "@codemirror/lang-vue";
import { xml } from "@codemirror/lang-xml";
import { yaml } from "@codemirror/lang-yaml";
import { cmake } from "@codemirror/legacy-modes/mode/cmake";
import {
  csharp,
  dart,
  kotlin,
  objectiveC,
  objectiveCpp,
  scala,
} from "@codemirror/legacy-modes/mode/clike";
import { dockerFile } from "@codemirror/legacy-modes/mode/dockerfile";
import { groovy } from "@codemirror/legacy-modes/mode/groovy";
import { lua } from "@codemirror/legacy-modes/mode/lua";
import { perl } from "@codemirror/legacy-modes/mode/perl";
import { powerShell } from "@codemirror/legacy-modes/mode/powershell";
import { properties } from "@codemirror/legacy-modes/mode/properties";
import { protobuf } from "@codemirror/legacy-modes/mode/protobuf";
import { r } from "@codemirror/legacy-modes/mode/r";
import { ruby } from "@codemirror/legacy-modes/mode/ruby";
import { shell } from "@codemirror/legacy-modes/mode/shell";
import { swift } from "@codemirror/legacy-modes/mode/swift";
import { toml } from "@codemirror/legacy-modes/mode/toml";
import { gdscriptLanguage } from "./gdscript";
import { grammarForFence, grammarForFileName, type GrammarId } from "./grammar-table";
import { markdownFrontmatter } from "./markdown-frontmatter";

type Factory = () => Extension;

const legacy = (parser: Parameters<typeof StreamLanguage.define>[0]): Factory => {
  let made: Language | null = null;
  return () => (made ??= StreamLanguage.define(parser));
};

/** Markdown source with YAML front matter; fenced code uses the fence's grammar. */
function markdownSource(): LanguageSupport {
  return markdown({
    base: markdownLanguage,
    extensions: markdownFrontmatter,
    codeLanguages: (info) => {
      const id = grammarForFence(info);
      if (!id || id === "markdown") return null;
      const ext = grammarExtension(id);
      return languageOf(ext);
    },
  });
}

/** The Language inside a grammar's extension, for nesting into Markdown fences. */
function languageOf(ext: Extension): Language | null {
  if (ext instanceof StreamLanguage) return ext;
  const support = ext as Partial<LanguageSupport>;
  return support.language ?? null;
}

const FACTORIES: Readonly<Record<GrammarId, Factory>> = {
  dockerfile: legacy(dockerFile),
  cmake: legacy(cmake),
  "php-plain": () => php({ plain: true }),
  toml: legacy(toml),
  properties: legacy(properties),
  shell: legacy(shell),
  javascript: () => javascript(),
  jsx: () => javascript({ jsx: true }),
  typescript: () => javascript({ typescript: true }),
  tsx: () => javascript({ typescript: true, jsx: true }),
  php: () => php(),
  python: () => python(),
  go: () => go(),
  rust: () => rust(),
  vue: () => vue(),
  html: () => html(),
  css: () => css(),
  json: () => json(),
  markdown: markdownSource,
  yaml: () => yaml(),
  sql: () => sql(),
  cpp: () => cpp(),
  gdscript: () => gdscriptLanguage,
  "objective-c": legacy(objectiveC),
  "objective-cpp": legacy(objectiveCpp),
  java: () => java(),
  kotlin: legacy(kotlin),
  csharp: legacy(csharp),
  scala: legacy(scala),
  dart: legacy(dart),
  groovy: legacy(groovy),
  xml: () => xml(),
  swift: legacy(swift),
  ruby: legacy(ruby),
  lua: legacy(lua),
  powershell: legacy(powerShell),
  protobuf: legacy(protobuf),
  perl: legacy(perl),
  r: legacy(r),
};

// Language supports are immutable; sharing one per grammar keeps tab switches cheap.
const made = new Map<GrammarId, Extension>();

export function grammarExtension(id: GrammarId): Extension {
  let ext = made.get(id);
  if (!ext) {
    ext = FACTORIES[id]();
    made.set(id, ext);
  }
  return ext;
}

/** The highlighting grammar of a file, or an empty extension for plain text. */
export function languageForFileName(fileName: string): Extension {
  const id = grammarForFileName(fileName);
  return id ? grammarExtension(id) : [];
}
