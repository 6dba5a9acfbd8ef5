import { baseName } from "../common/paths";

/** Which language server a file belongs to and the language id its documents carry. */
export interface ServerLanguage {
  serverKey: string;
  languageId: string;
}

const lang = (serverKey: string, languageId = serverKey): ServerLanguage => ({
  serverKey,
  languageId,
});

const BY_EXTENSION: ReadonlyMap<string, ServerLanguage> = new Map(
  (
    [
      [["go"], lang("go")],
      [["ts", "mts", "cts"], lang("typescript")],
      [["tsx"], lang("typescript", "typescriptreact")],
      [["js", "mjs", "cjs"], lang("typescript", "javascript")],
      [["jsx"], lang("typescript", "javascriptreact")],
      [["vue"], lang("vue")],
      [["py", "pyi", "pyw"], lang("python")],
      [["php", "phtml", "ctp", "inc", "module"], lang("php")],
      [["java"], lang("java")],
      [["rs"], lang("rust")],
      [["cs", "csx"], lang("csharp")],
      [["swift"], lang("swift")],
      [["c"], lang("cpp", "c")],
      [
        ["h", "cc", "cpp", "cxx", "hpp", "hxx", "hh", "tpp", "ipp", "ixx", "cppm", "ino"],
        lang("cpp"),
      ],
      [["gd"], lang("gdscript")],
      [["lua", "luau"], lang("lua")],
      [["sql", "ddl", "dml", "pgsql", "psql", "mysql"], lang("sql")],
    ] as const
  ).flatMap(([exts, l]) => exts.map((e) => [e, l] as const)),
);

/** The server and language id of a file, or null for files no server reads. */
export function serverLanguageOf(path: string): ServerLanguage | null {
  const name = baseName(path);
  if (name === "artisan") return BY_EXTENSION.get("php")!;
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return null;
  return BY_EXTENSION.get(name.slice(dot + 1).toLowerCase()) ?? null;
}

const DISPLAY_NAMES: Readonly<Record<string, string>> = {
  typescript: "TypeScript",
  vue: "Vue",
  go: "Go",
  python: "Python",
  php: "PHP",
  java: "Java",
  rust: "Rust",
  csharp: "C#",
  swift: "Swift",
  cpp: "C/C++",
  gdscript: "GDScript",
  lua: "Lua",
  sql: "SQL",
};

/** How a server key reads in a sentence; other names stay as they are. */
export const displayNameOf = (name: string): string =>
  Object.hasOwn(DISPLAY_NAMES, name) ? DISPLAY_NAMES[name] : name;

/** Servers that are slow to answer on big projects get a longer request time-out. */
const SLOW_SERVERS = new Set(["java", "rust", "csharp", "vue"]);
export const requestTimeoutFor = (serverKey: string): number =>
  SLOW_SERVERS.has(serverKey) ? 20_000 : 8_000;
