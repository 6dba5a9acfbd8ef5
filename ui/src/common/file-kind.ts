/** Icon kinds of tree rows and tabs; each has a glyph and a colour token. */
export type FileKind =
  | "go"
  | "ts"
  | "tsx"
  | "js"
  | "jsx"
  | "py"
  | "rust"
  | "vue"
  | "svelte"
  | "swift"
  | "java"
  | "kotlin"
  | "c"
  | "cpp"
  | "csharp"
  | "ruby"
  | "php"
  | "lua"
  | "godot"
  | "wasm"
  | "html"
  | "css"
  | "scss"
  | "json"
  | "yaml"
  | "config"
  | "lock"
  | "xml"
  | "csv"
  | "md"
  | "txt"
  | "pdf"
  | "shell"
  | "sql"
  | "graphql"
  | "svg"
  | "image"
  | "media"
  | "font"
  | "archive"
  | "docker"
  | "git"
  | "package"
  | "license"
  | "generic";

const NAMES: Readonly<Record<string, FileKind>> = {
  "go.mod": "go",
  "go.sum": "go",
  "go.work": "go",
  "package.json": "package",
  "composer.json": "package",
  "cargo.toml": "package",
  "pyproject.toml": "package",
  gemfile: "package",
  podfile: "package",
  "pubspec.yaml": "package",
  "package-lock.json": "lock",
  "yarn.lock": "lock",
  "pnpm-lock.yaml": "lock",
  "bun.lockb": "lock",
  "bun.lock": "lock",
  "cargo.lock": "lock",
  "composer.lock": "lock",
  "gemfile.lock": "lock",
  "poetry.lock": "lock",
  "pipfile.lock": "lock",
  "podfile.lock": "lock",
  "go.work.sum": "lock",
  "uv.lock": "lock",
  "flake.lock": "lock",
  "pubspec.lock": "lock",
  "mix.lock": "lock",
  ".gitignore": "git",
  ".gitattributes": "git",
  ".gitmodules": "git",
  ".gitkeep": "git",
  ".git-blame-ignore-revs": "git",
  ".mailmap": "git",
  license: "license",
  "license.md": "license",
  "license.txt": "license",
  licence: "license",
  "licence.md": "license",
  "licence.txt": "license",
  copying: "license",
  "copying.md": "license",
  unlicense: "license",
  dockerfile: "docker",
  ".dockerignore": "docker",
  "docker-compose.yml": "docker",
  "docker-compose.yaml": "docker",
  "compose.yml": "docker",
  "compose.yaml": "docker",
  makefile: "shell",
  gradlew: "shell",
  ".bashrc": "shell",
  ".zshrc": "shell",
  ".profile": "shell",
  "project.godot": "godot",
  ".editorconfig": "config",
  ".npmrc": "config",
  ".nvmrc": "config",
  ".babelrc": "config",
  ".browserslistrc": "config",
  ".prettierignore": "config",
  ".eslintignore": "config",
  "cmakelists.txt": "config",
  readme: "md",
};

const PREFIXES: ReadonlyArray<readonly [string, FileKind, string?]> = [
  ["dockerfile.", "docker"],
  [".env", "config"],
  ["tsconfig.", "ts", ".json"],
  ["vue.config.", "vue"],
  ["nuxt.config.", "vue"],
  ["vite.config.", "config"],
  ["vitest.config.", "config"],
  [".eslintrc", "config"],
  ["eslint.config.", "config"],
  [".prettierrc", "config"],
];

const SUFFIXES: ReadonlyArray<readonly [string, FileKind]> = [
  [".lock.json", "lock"],
  ["-lock.yaml", "lock"],
];

const EXTENSIONS: ReadonlyArray<readonly [FileKind, readonly string[]]> = [
  ["go", ["go"]],
  ["ts", ["ts", "mts", "cts", "dart"]],
  ["tsx", ["tsx"]],
  ["js", ["js", "mjs", "cjs"]],
  ["jsx", ["jsx"]],
  ["py", ["py", "pyw", "pyi", "ipynb"]],
  ["rust", ["rs"]],
  ["vue", ["vue"]],
  ["svelte", ["svelte"]],
  ["swift", ["swift"]],
  ["java", ["java", "class", "jar", "groovy", "gradle", "scala"]],
  ["kotlin", ["kt", "kts"]],
  ["c", ["c", "h", "m"]],
  ["cpp", ["cc", "cpp", "cxx", "hpp", "hxx", "hh", "mm", "ino", "ixx", "cppm"]],
  ["csharp", ["cs", "csx", "csproj", "sln"]],
  ["ruby", ["rb", "rake", "gemspec", "erb"]],
  ["php", ["php", "phtml"]],
  ["lua", ["lua", "luau", "rockspec"]],
  ["godot", ["gd", "tscn", "tres", "gdshader", "gdshaderinc", "gdextension", "godot"]],
  ["wasm", ["wasm", "wat"]],
  ["html", ["html", "htm", "xhtml", "jsp"]],
  ["css", ["css", "less", "sass"]],
  ["scss", ["scss"]],
  ["json", ["json", "jsonc", "jsonl", "json5", "webmanifest"]],
  ["yaml", ["yaml", "yml", "toml"]],
  ["config", ["ini", "conf", "cfg", "properties", "env", "editorconfig"]],
  ["lock", ["lock", "lockb"]],
  ["xml", ["xml", "xsd", "xsl", "plist", "props", "targets"]],
  ["csv", ["csv", "tsv"]],
  ["md", ["md", "mdx", "markdown", "rst"]],
  ["txt", ["txt", "log", "text"]],
  ["pdf", ["pdf"]],
  ["shell", ["sh", "bash", "zsh", "fish", "ps1", "psm1", "bat", "cmd"]],
  ["sql", ["sql", "ddl", "dml", "prisma", "pgsql", "psql"]],
  ["graphql", ["graphql", "gql", "proto"]],
  ["svg", ["svg"]],
  [
    "image",
    ["png", "jpg", "jpeg", "gif", "webp", "ico", "bmp", "avif", "tif", "tiff", "heic", "psd"],
  ],
  ["media", ["mp3", "mp4", "wav", "ogg", "flac", "m4a", "aac", "mov", "avi", "mkv", "webm"]],
  ["font", ["ttf", "otf", "woff", "woff2", "eot"]],
  ["archive", ["zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar", "zst"]],
];

const BY_EXT: ReadonlyMap<string, FileKind> = new Map(
  EXTENSIONS.flatMap(([kind, exts]) => exts.map((e) => [e, kind] as const)),
);

/** The icon kind of a file name: well-known names, then prefixes and suffixes, then extension. */
export function fileKind(fileName: string): FileKind {
  const name = fileName.toLowerCase();
  const named = NAMES[name];
  if (named) return named;
  for (const [prefix, kind, ending] of PREFIXES) {
    if (name.startsWith(prefix) && (!ending || name.endsWith(ending))) return kind;
  }
  for (const [suffix, kind] of SUFFIXES) if (name.endsWith(suffix)) return kind;
  const dot = name.lastIndexOf(".");
  return (dot >= 0 && BY_EXT.get(name.slice(dot + 1))) || "generic";
}

/** Folders drawn dimmed: dependency caches, build output and tool state. */
export const MUTED_NAMES: ReadonlySet<string> = new Set([
  ".viewer",
  ".worktrees",
  ".keys",
  ".godot",
  "node_modules",
  "vendor",
  ".gradle",
  ".mvn",
  "dist",
  "dist-mac",
  "dist-win",
  "dist-linux",
  "dist-win-arm64",
  "dist-mac-arm64",
  "dist-portable",
  "build",
  "target",
  ".next",
  ".nuxt",
  ".output",
  ".venv",
  "venv",
  "__pycache__",
  ".cache",
  ".turbo",
  "Pods",
]);

/**
 * The part of a name that rename preselects: the text before the last ".", or the whole name
 * when it has no dot or starts with one.
 */
export function renameSelection(name: string): [number, number] {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || name.startsWith(".")) return [0, name.length];
  return [0, dot];
}
