import { tokenSource } from "./token";

/** Lines that only talk about a name: comments, blank lines, markup comments. */
export function isCommentLike(trimmed: string): boolean {
  if (trimmed === "" || trimmed === "*") return true;
  if (/^(?:\/\/|\/\*|\* |\*\/|--|<!--)/.test(trimmed)) return true;
  return trimmed.startsWith("#") && !/^#\s*define\b/.test(trimmed);
}

const IMPORT_LIKE = [
  /^import\b/,
  /^export\s*(?:\*|type\s*\{|\{)/,
  /^from\s+\S+\s+import\b/,
  /^(?:use|extern crate) /,
  /^#\s*(?:include|import)\b/,
  /require\(\s*["'`]/,
];

/** Lines that bring a name in from elsewhere rather than define it. */
export function isImportLike(trimmed: string): boolean {
  return IMPORT_LIKE.some((re) => re.test(trimmed));
}

/**
 * The module an import-like line names, lower-cased: its last path segment, then its last
 * dot-separated part ("app.settings" and "./settings" both name "settings"). Null for none or
 * for "index", which names a folder rather than a module.
 */
export function importedModule(trimmed: string): string | null {
  if (!isImportLike(trimmed)) return null;
  const quoted =
    /\bfrom\s*(["'`])([^"'`]*)\1/.exec(trimmed) ??
    /require\(\s*(["'`])([^"'`]*)\1\s*\)/.exec(trimmed);
  const python = /^from\s+([\w.]+)\s+import\b/.exec(trimmed);
  const moduleName = quoted ? quoted[2] : python?.[1];
  if (moduleName === undefined) return null;
  const segment = moduleName.split("/").pop() ?? "";
  const name = (segment.split(".").pop() ?? "").toLowerCase();
  return name === "" || name === "index" ? null : name;
}

const TYPE_KEYWORDS =
  "class|interface|struct|enum|trait|protocol|actor|type|typealias|record|object|namespace|module|union";
const TYPE_MODIFIERS = "public|private|protected|internal|open|final|abstract|sealed|static|data";
const SWIFT_MODIFIERS =
  "public|private|fileprivate|internal|open|final|static|class|override|mutating|nonisolated";
const METHOD_MODIFIERS =
  "public|private|protected|internal|static|final|abstract|override|virtual|async|synchronized|inline|constexpr|explicit";
const MEMBER_MODIFIERS = "public|private|protected|static|readonly|override|async|get|set";
/** Characters of a return type in a method or C-like function head. */
const TYPE_CHARS = "[A-Za-z0-9_<>\\[\\],.?*&:\\s]";
const ATTRIBUTES = "(?:@[\\w.]+(?:\\([^)]*\\))?\\s+)*";
const PUB = "pub(?:\\([^)]*\\))?";
const C_LIKE_EXTENSIONS = new Set(["c", "cpp", "cc", "h", "hpp"]);

interface Patterns {
  type: RegExp;
  functions: RegExp[];
  sql: RegExp;
  functionValue: RegExp;
  declared: RegExp;
  goDeclared: RegExp;
  method: RegExp;
  cFunction: RegExp;
  member: RegExp;
  plainVariable: RegExp;
  goShort: RegExp;
  pyAssign: RegExp;
}

function patterns(w: string): Patterns {
  const t = tokenSource(w);
  return {
    type: new RegExp(
      `^(?:export\\s+)?(?:default\\s+)?(?:declare\\s+)?(?:${PUB}\\s+)?(?:(?:${TYPE_MODIFIERS})\\s+)*(?:${TYPE_KEYWORDS})\\s+${t}`,
    ),
    functions: [
      new RegExp(
        `^(?:export\\s+)?(?:default\\s+)?(?:declare\\s+)?(?:async\\s+)?function\\s*\\*?\\s*&?\\s*${t}\\s*[(<]`,
      ),
      new RegExp(`^func\\s+(?:\\([^)]*\\)\\s*)?${t}\\s*[(\\[]`),
      new RegExp(`^${ATTRIBUTES}(?:(?:${SWIFT_MODIFIERS})\\s+)*func\\s+${t}\\s*[(<]`),
      new RegExp(
        `^(?:${PUB}\\s+)?(?:default\\s+)?(?:const\\s+)?(?:async\\s+)?(?:unsafe\\s+)?(?:extern\\s+(?:"[^"]*"\\s+)?)?fn\\s+${t}\\s*[(<]`,
      ),
      new RegExp(`^(?:async\\s+)?(?:static\\s+)?(?:def|func|fun|signal)\\s+(?:self\\.)?${t}`),
      new RegExp(`^(?:local\\s+)?function\\s+(?:[A-Za-z0-9_$]+[.:])*${t}\\s*\\(`),
      new RegExp(`^#\\s*define\\s+${t}`),
      new RegExp(`^macro_rules!\\s*${t}`),
    ],
    // Keywords in any case; the name itself is compared exactly afterwards.
    sql: /^create\s+(?:or\s+replace\s+)?(?:(?:temp|temporary)\s+)?(?:table|view|function|procedure|type|trigger)\s+(?:if\s+not\s+exists\s+)?([A-Za-z0-9_$\u4e00-\u9fa5]+)/i,
    functionValue: new RegExp(
      `^(?:export\\s+)?(?:declare\\s+)?(?:const|let|var)\\s+${t}\\s*(?::[^=]+)?=\\s*(?:async\\b|\\(|function\\b|new\\b|React\\.|(?:memo|forwardRef|useCallback|useMemo)\\s*\\()`,
    ),
    declared: new RegExp(
      `^(?:export\\s+(?:const|let|var)|${PUB}\\s+(?:const|static)|(?:public|private|protected|internal|static|final|let|var|const)(?:\\s+(?:let|var|const|val))?)\\s+${t}`,
    ),
    goDeclared: new RegExp(`^(?:var|const)\\s+${t}`),
    method: new RegExp(
      `^${ATTRIBUTES}(?:(?:${METHOD_MODIFIERS})\\s+)+${TYPE_CHARS}*${t}\\s*\\([^;]*$`,
    ),
    cFunction: new RegExp(`^[A-Za-z_]${TYPE_CHARS}*${t}\\s*\\([^;]*$`),
    member: new RegExp(`^(?:(?:${MEMBER_MODIFIERS})\\s+)+${t}\\s*[(<]`),
    plainVariable: new RegExp(`^(?:const|let|var|val)\\s+${t}\\s*(?::[^=]+)?=`),
    goShort: new RegExp(`^(?:[A-Za-z0-9_$]+\\s*,\\s*)*${t}\\s*(?:,\\s*[A-Za-z0-9_$]+\\s*)*:=`),
    pyAssign: new RegExp(`^${t}\\s*(?::[^=]+)?=(?!=)`),
  };
}

const CONTROL_START = /^(?:if|for|while|switch|catch|return)\b/;

/**
 * How much a line looks like the definition of the token w, for a file with extension ext
 * (lower case, no dot): 95 types, 92 functions, 90 function values, 82 declared variables,
 * 84 methods, 68 plain variables, 78 Python assignments, 0 anything else. Exported, public
 * and unindented lines earn 10 more for the first four kinds.
 */
export function definitionScore(line: string, w: string, ext: string): number {
  const s = line.trim();
  if (isCommentLike(s) || isImportLike(s)) return 0;
  const p = patterns(w);
  const unindented = line.length > 0 && !/^\s/.test(line);
  const bonus = /^(?:export|pub|public|open)\b/.test(s) || unindented ? 10 : 0;
  if (p.type.test(s)) return 95 + bonus;
  const sql = p.sql.exec(s);
  if (p.functions.some((re) => re.test(s)) || sql?.[1] === w) return 92 + bonus;
  if (p.functionValue.test(s)) return 90 + bonus;
  if (
    (p.declared.test(s) && (bonus > 0 || s.includes("="))) ||
    (ext === "go" && p.goDeclared.test(s))
  )
    return 82 + bonus;
  if (
    (p.method.test(s) && !CONTROL_START.test(s)) ||
    (C_LIKE_EXTENSIONS.has(ext) && unindented && p.cFunction.test(s) && !CONTROL_START.test(s)) ||
    p.member.test(s)
  )
    return 84;
  if (p.plainVariable.test(s) || (ext === "go" && p.goShort.test(s))) return 68;
  if (ext === "py" && unindented && p.pyAssign.test(s)) return 78;
  return 0;
}
