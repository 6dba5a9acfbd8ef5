/** Grammars the code view offers; `null` everywhere below means plain text. */
export type GrammarId =
  | "dockerfile"
  | "cmake"
  | "php-plain"
  | "toml"
  | "properties"
  | "shell"
  | "javascript"
  | "jsx"
  | "typescript"
  | "tsx"
  | "php"
  | "python"
  | "go"
  | "rust"
  | "vue"
  | "html"
  | "css"
  | "json"
  | "markdown"
  | "yaml"
  | "sql"
  | "cpp"
  | "gdscript"
  | "objective-c"
  | "objective-cpp"
  | "java"
  | "kotlin"
  | "csharp"
  | "scala"
  | "dart"
  | "groovy"
  | "xml"
  | "swift"
  | "ruby"
  | "lua"
  | "powershell"
  | "protobuf"
  | "perl"
  | "r";

const BY_NAME: Readonly<Record<string, GrammarId>> = {
  dockerfile: "dockerfile",
  "cmakelists.txt": "cmake",
  artisan: "php-plain",
  "project.godot": "toml",
  makefile: "shell",
  gradlew: "shell",
  ".zshrc": "shell",
  ".bashrc": "shell",
};

const BY_PREFIX: ReadonlyArray<readonly [string, GrammarId]> = [
  ["dockerfile.", "dockerfile"],
  [".env", "properties"],
];

const EXTENSIONS: ReadonlyArray<readonly [GrammarId, readonly string[]]> = [
  ["cmake", ["cmake"]],
  ["toml", ["toml", "tscn", "tres", "gdextension", "import"]],
  ["properties", ["ini", "conf", "cfg", "properties", "env"]],
  ["shell", ["sh", "zsh", "bash"]],
  ["javascript", ["js", "mjs", "cjs"]],
  ["jsx", ["jsx"]],
  ["typescript", ["ts", "mts", "cts"]],
  ["tsx", ["tsx"]],
  ["php", ["php", "phtml", "ctp", "inc", "module"]],
  ["python", ["py", "pyw", "pyi"]],
  ["go", ["go"]],
  ["rust", ["rs"]],
  ["vue", ["vue"]],
  ["html", ["html", "htm", "svelte", "jsp", "erb"]],
  ["css", ["css", "scss", "sass", "less"]],
  ["json", ["json", "jsonc", "jsonl", "json5"]],
  ["markdown", ["md", "mdx", "markdown"]],
  ["yaml", ["yaml", "yml"]],
  ["sql", ["sql", "ddl", "dml", "pgsql", "psql", "mysql", "cql", "hql", "prisma"]],
  [
    "cpp",
    [
      "c",
      "h",
      "cc",
      "cpp",
      "cxx",
      "hpp",
      "hxx",
      "hh",
      "tpp",
      "ipp",
      "ixx",
      "cppm",
      "ino",
      "gdshader",
      "gdshaderinc",
      "glsl",
      "vert",
      "frag",
      "comp",
      "hlsl",
    ],
  ],
  ["gdscript", ["gd"]],
  ["objective-c", ["m"]],
  ["objective-cpp", ["mm"]],
  ["java", ["java"]],
  ["kotlin", ["kt", "kts"]],
  ["csharp", ["cs", "csx"]],
  ["scala", ["scala", "sc"]],
  ["dart", ["dart"]],
  ["groovy", ["groovy", "gradle"]],
  ["xml", ["xml", "xsd", "xsl", "svg", "plist", "csproj", "props", "targets"]],
  ["swift", ["swift"]],
  ["ruby", ["rb", "rake"]],
  ["lua", ["lua", "luau", "rockspec"]],
  ["powershell", ["ps1", "psm1", "psd1"]],
  ["protobuf", ["proto"]],
  ["perl", ["pl", "pm"]],
  ["r", ["r"]],
];

const BY_EXTENSION: ReadonlyMap<string, GrammarId> = new Map(
  EXTENSIONS.flatMap(([id, exts]) => exts.map((ext) => [ext, id] as const)),
);

/** The text after the last "." of a base name, lower-cased; "" when there is none. */
function extensionOf(lowerName: string): string {
  const dot = lowerName.lastIndexOf(".");
  return dot < 0 ? "" : lowerName.slice(dot + 1);
}

/** The base name of a path with either separator. */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** The grammar of a file, from its name alone: well-known names first, then the extension. */
export function grammarForFileName(fileName: string): GrammarId | null {
  const name = baseName(fileName).toLowerCase();
  const named = BY_NAME[name];
  if (named) return named;
  for (const [prefix, id] of BY_PREFIX) if (name.startsWith(prefix)) return id;
  return BY_EXTENSION.get(extensionOf(name)) ?? null;
}

/**
 * Languages of fenced code in Markdown source, by the first word of the info string. Each
 * name stands for a file extension of the table above.
 */
const FENCE_NAMES: Readonly<Record<string, string>> = {
  js: "js",
  javascript: "js",
  mjs: "js",
  cjs: "js",
  jsx: "jsx",
  ts: "ts",
  typescript: "ts",
  tsx: "tsx",
  py: "py",
  python: "py",
  go: "go",
  golang: "go",
  rs: "rs",
  rust: "rs",
  html: "html",
  htm: "html",
  css: "css",
  scss: "css",
  less: "css",
  json: "json",
  jsonc: "json",
  yaml: "yaml",
  yml: "yaml",
  c: "cpp",
  cpp: "cpp",
  cc: "cpp",
  cxx: "cpp",
  h: "cpp",
  hpp: "cpp",
  java: "java",
  php: "php",
  xml: "xml",
  svg: "xml",
  sh: "sh",
  bash: "sh",
  zsh: "sh",
  shell: "sh",
  toml: "toml",
  ini: "ini",
  dockerfile: "dockerfile",
  docker: "dockerfile",
  rb: "rb",
  ruby: "rb",
  lua: "lua",
  swift: "swift",
};

/** The grammar of a fenced code block, or null when its language is not highlighted. */
export function grammarForFence(info: string): GrammarId | null {
  const word = info.trim().split(/\s+/)[0]?.toLowerCase() ?? "";
  const ext = FENCE_NAMES[word];
  if (!ext) return null;
  return ext === "dockerfile" ? "dockerfile" : grammarForFileName(`x.${ext}`);
}
