import { describe, expect, it } from "vitest";
import { fileKind, renameSelection } from "./file-kind";

describe("fileKind", () => {
  it.each([
    ["go.mod", "go"],
    ["go.sum", "go"],
    ["package.json", "package"],
    ["package-lock.json", "lock"],
    ["pnpm-lock.yaml", "lock"],
    ["deno.lock.json", "lock"],
    ["yarn.lock", "lock"],
    [".gitignore", "git"],
    ["LICENSE", "license"],
    ["Dockerfile", "docker"],
    ["Dockerfile.dev", "docker"],
    [".env.local", "config"],
    ["tsconfig.app.json", "ts"],
    ["vite.config.ts", "config"],
    ["nuxt.config.ts", "vue"],
    [".eslintrc.cjs", "config"],
    [".prettierrc", "config"],
    ["config.toml", "yaml"],
    ["main.dart", "ts"],
    ["api.proto", "graphql"],
    ["App.TSX", "tsx"],
    ["logo.svg", "svg"],
    ["photo.PNG", "image"],
    ["player.gd", "godot"],
    ["notes", "generic"],
    ["data.unknownext", "generic"],
  ])("%s -> %s", (name, kind) => {
    expect(fileKind(name)).toBe(kind);
  });
});

describe("renameSelection", () => {
  it.each<[string, [number, number]]>([
    ["readme.md", [0, 6]],
    [".gitignore", [0, 10]],
    [".env.local", [0, 10]],
    ["Makefile", [0, 8]],
    ["archive.tar.gz", [0, 11]],
  ])("%s", (name, range) => {
    expect(renameSelection(name)).toEqual(range);
  });
});
