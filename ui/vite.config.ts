import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The host embeds ui_dist/ and serves it from its loopback server, so the build is a
// fixed, flat set of files: index.html, favicon.svg and one script and one style sheet.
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
        inlineDynamicImports: true,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
