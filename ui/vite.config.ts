import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The host embeds every file of ui_dist/ and serves it from its loopback server: index.html,
// favicon.svg, one style sheet, the entry script and the chunks it imports on first use (the
// grammars), so the page boots without evaluating what its first paint does not need.
export default defineConfig({
  plugins: [react()],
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
