import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import type { GetManualChunk, ManualChunkMeta } from "rollup";

/**
 * The page's code is imported by the small entry once it has asked for the preferences; a
 * modulepreload link lets the browser fetch it together with the entry rather than after it.
 */
function preloadPageCode(): Plugin {
  return {
    name: "vantle-preload-page-code",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, { bundle }) {
        const chunk = Object.values(bundle ?? {}).find(
          (c) => c.type === "chunk" && c.moduleIds.some((id) => id.endsWith("/src/start-page.tsx")),
        );
        if (!chunk) throw new Error("no chunk holds src/start-page.tsx");
        return [
          {
            tag: "link",
            attrs: { rel: "modulepreload", crossorigin: true, href: `./${chunk.fileName}` },
            injectTo: "head",
          },
        ];
      },
    },
  };
}

/**
 * The code view's chunk holds every module the editor's facade (src/viewer/editor-code.ts) needs
 * that the page's start does not: CodeMirror with the code view and the features built on it.
 * Left to itself the bundler would split these by which lazy views share them (the Markdown views
 * use the editor too), into chunks named after whichever module came first.
 */
function editorCodeChunk(): GetManualChunk {
  let members: Set<string> | null = null;
  const closure = (roots: string[], { getModuleInfo }: ManualChunkMeta) => {
    const seen = new Set(roots);
    for (const id of seen) for (const next of getModuleInfo(id)?.importedIds ?? []) seen.add(next);
    return seen;
  };
  return (id, meta) => {
    if (!members) {
      const ids = [...meta.getModuleIds()];
      const find = (suffix: string) => {
        const found = ids.find((m) => m.endsWith(suffix));
        if (!found) throw new Error(`no module ${suffix}`);
        return found;
      };
      const start = closure([find("/src/main.tsx"), find("/src/start-page.tsx")], meta);
      members = new Set(
        [...closure([find("/src/viewer/editor-code.ts")], meta)].filter((m) => !start.has(m)),
      );
    }
    return members.has(id) ? "editor-code" : null;
  };
}

// The host embeds every file of ui_dist/ and serves it from its loopback server: index.html,
// favicon.svg, one style sheet, a small entry script (it asks for the preferences, then imports
// the page's code) and the chunks imported once the project's tree shows or on first use (the code view,
// the grammars, the Markdown viewer), so the page boots without evaluating what its first paint
// does not need.
export default defineConfig({
  plugins: [react(), preloadPageCode()],
  base: "./",
  build: {
    outDir: "../ui_dist",
    emptyOutDir: true,
    assetsDir: "assets",
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        manualChunks: editorCodeChunk(),
        // Only the modules named above: what they import from the page's start stays there.
        onlyExplicitManualChunks: true,
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
