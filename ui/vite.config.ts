import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";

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

// The host embeds every file of ui_dist/ and serves it from its loopback server: index.html,
// favicon.svg, one style sheet, a small entry script (it asks for the preferences, then imports
// the page's code) and the chunks imported on first use (the grammars, the Markdown viewer), so
// the page boots without evaluating what its first paint does not need.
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
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
