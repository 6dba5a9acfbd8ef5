// Timeline benchmarks.
//
//   1. The line diff, from two texts to the rows the view draws (diff and folding), on a table
//      of inputs, next to GNU diff on the same two files (its time includes starting the
//      process, which the ratio states plainly). Goal: under 50 ms for two 10,000-line
//      versions with 200 scattered changes.
//   2. Opening the timeline of a file with 150 recorded versions in the real page (real host,
//      headless Chromium): from Ctrl+Y to the first rail and diff rows painted, next to opening
//      the same file in the reader. Goal: under 100 ms.
//
// Usage (after scripts/build.sh, so the host embeds the current page):
//   node bench/timeline_bench.mjs [--runs N] [--diff-only]
// Prints one line per input with medians and the ratio to the peer, then the worst row.

import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const uiDir = path.resolve(here, "../ui");
const args = process.argv.slice(2);
const runs = Number(args[args.indexOf("--runs") + 1]) || 7;
const diffOnly = args.includes("--diff-only");

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(1)} ms`;

/** A deterministic pseudo-random sequence, so every run diffs the same texts. */
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const codeLine = (i) =>
  `  const value${i} = compute(input[${i % 97}], "${(i * 7919) % 10007}"); // step ${i}`;

function lines(n) {
  return Array.from({ length: n }, (_, i) => codeLine(i));
}

/** `count` single-line edits at spread positions of `base`, within [from, to). */
function withEdits(base, count, from, to, seed) {
  const next = base.slice();
  const random = rng(seed);
  const used = new Set();
  while (used.size < count) used.add(from + Math.floor(random() * (to - from)));
  for (const i of used) next[i] = `${next[i]} /* edited */`;
  return next;
}

const INPUTS = (() => {
  const tenK = lines(10_000);
  const allNew = (n, tag) =>
    Array.from({ length: n }, (_, i) => `${tag} ${codeLine(i)}`);
  return [
    {
      name: "10,000 lines, 200 scattered edits",
      old: tenK,
      new: withEdits(tenK, 200, 0, 10_000, 1),
    },
    {
      name: "10,000 lines, 200 edits within 1,900 lines",
      old: tenK,
      new: withEdits(tenK, 200, 4_000, 5_900, 2),
    },
    {
      name: "2,000 x 2,000 changed lines (4,000,000 cells)",
      old: allNew(2_000, "a"),
      new: allNew(2_000, "b"),
    },
    {
      name: "3,000 x 2,000 changed lines (above the limit)",
      old: allNew(3_000, "a"),
      new: allNew(2_000, "b"),
    },
    {
      name: "10,000 lines, one edit",
      old: tenK,
      new: withEdits(tenK, 1, 0, 10_000, 3),
    },
  ].map((input) => ({
    ...input,
    oldText: `${input.old.join("\n")}\n`,
    newText: `${input.new.join("\n")}\n`,
  }));
})();

/** The page's diff and folding code, bundled for Node with the esbuild that Vite brings. */
async function loadDiffModules(temp) {
  const require = createRequire(path.join(uiDir, "package.json"));
  const esbuild = require("esbuild");
  const entry = path.join(temp, "entry.ts");
  await writeFile(
    entry,
    `export { diffLines } from ${JSON.stringify(path.join(uiDir, "src/timeline/line-diff.ts"))};\n` +
      `export { diffRows } from ${JSON.stringify(path.join(uiDir, "src/timeline/diff-rows.ts"))};\n`,
  );
  const out = path.join(temp, "diff.mjs");
  await esbuild.build({
    entryPoints: [entry],
    bundle: true,
    format: "esm",
    platform: "node",
    outfile: out,
    logLevel: "error",
  });
  return import(pathToFileURL(out).href);
}

async function diffBench(temp) {
  const { diffLines, diffRows } = await loadDiffModules(temp);
  const rows = [];
  for (const [k, input] of INPUTS.entries()) {
    const a = path.join(temp, `old-${k}.txt`);
    const b = path.join(temp, `new-${k}.txt`);
    await writeFile(a, input.oldText);
    await writeFile(b, input.newText);
    const ours = [];
    const theirs = [];
    let rowCount = 0;
    diffRows(diffLines(input.oldText, input.newText).lines, new Set()); // warm-up
    for (let r = 0; r < runs; r++) {
      const t0 = performance.now();
      const drawn = diffRows(
        diffLines(input.oldText, input.newText).lines,
        new Set(),
      );
      ours.push(performance.now() - t0);
      rowCount = drawn.length;
      const t1 = performance.now();
      spawnSync("diff", [a, b], { stdio: "ignore" });
      theirs.push(performance.now() - t1);
    }
    const row = {
      name: input.name,
      ours: median(ours),
      peer: median(theirs),
      rows: rowCount,
    };
    rows.push(row);
    console.log(
      `diff  ${row.name.padEnd(48)} ${fmt(row.ours).padStart(10)}  (${row.rows} rows)   GNU diff ${fmt(row.peer).padStart(9)}   ratio ${(row.ours / row.peer).toFixed(2)}`,
    );
  }
  const worst = rows.reduce((w, r) => (r.ours > w.ours ? r : w));
  console.log(
    `diff  worst row: ${worst.name}: ${fmt(worst.ours)} (goal < 50 ms)`,
  );
}

const sha256 = (data) => createHash("sha256").update(data).digest("hex");

/** A project whose file has `count` recorded versions, written the way the host stores them. */
async function projectWithHistory(temp, count) {
  const project = path.join(temp, "history-project");
  const store = path.join(project, ".viewer");
  await mkdir(path.join(store, "objects"), { recursive: true });
  await mkdir(path.join(store, "timelines"), { recursive: true });
  await mkdir(path.join(store, "tours"), { recursive: true });
  const base = lines(3_000);
  const entries = [];
  const start = Date.now() - count * 3_600_000;
  let text = "";
  for (let v = 0; v < count; v++) {
    text = `${withEdits(base, 20, 0, 3_000, v + 10).join("\n")}\n`;
    const hash = sha256(text);
    await writeFile(path.join(store, "objects", hash), text);
    const timestamp = start + v * 3_600_000;
    entries.push({
      added: v === 0 ? 0 : 20,
      hash,
      id: `${timestamp}_${hash.slice(0, 8)}`,
      removed: v === 0 ? 0 : 20,
      size: Buffer.byteLength(text),
      source: v === 0 ? "init" : v % 3 ? "save" : "external",
      timestamp,
    });
  }
  await writeFile(path.join(project, "history.ts"), text);
  await writeFile(
    path.join(store, "timelines", `${sha256("history.ts")}.json`),
    JSON.stringify({ entries, path: "history.ts" }, null, 2),
  );
  return project;
}

async function openBench(temp) {
  const { startSession } = await import("../ui/e2e/harness.mjs");
  const project = await projectWithHistory(temp, 150);
  const session = await startSession({ projectDir: project });
  const { page } = session;
  try {
    await page.locator('.tree-row[data-path$="/history.ts"]').waitFor();
    const ours = [];
    const theirs = [];
    for (let r = 0; r < runs; r++) {
      // The peer: the reader showing the file, from the tree click to its first painted line.
      const opened = await page.evaluate(async () => {
        const row = [...document.querySelectorAll(".tree-row")].find((el) =>
          el.dataset.path.endsWith("/history.ts"),
        );
        const t0 = performance.now();
        row.click();
        for (;;) {
          await new Promise((res) => requestAnimationFrame(res));
          if (
            document.querySelector(
              '.code-view[data-path$="/history.ts"] .cm-line',
            )
          )
            break;
        }
        await new Promise((res) => requestAnimationFrame(res));
        return performance.now() - t0;
      });
      theirs.push(opened);
      await page.locator(".timeline-trigger").waitFor();
      const shown = await page.evaluate(async () => {
        const t0 = performance.now();
        window.dispatchEvent(
          new KeyboardEvent("keydown", {
            key: "y",
            ctrlKey: true,
            bubbles: true,
          }),
        );
        for (;;) {
          await new Promise((res) => requestAnimationFrame(res));
          if (
            document.querySelector(".timeline-entry") &&
            document.querySelector(".timeline-diff .diff-row")
          )
            break;
        }
        await new Promise((res) => requestAnimationFrame(res));
        return performance.now() - t0;
      });
      ours.push(shown);
      await page.keyboard.press("Escape");
      await page.keyboard.press("Control+w");
    }
    console.log(
      `open  timeline of a file with 150 versions ${fmt(median(ours)).padStart(10)}   reader opening the file ${fmt(median(theirs)).padStart(9)}   ratio ${(median(ours) / median(theirs)).toFixed(2)}   (goal < 100 ms)`,
    );
  } finally {
    await session.stop();
  }
}

const temp = await mkdtemp(path.join(tmpdir(), "vantle-timeline-bench-"));
try {
  await diffBench(temp);
  if (!diffOnly) await openBench(temp);
} finally {
  await rm(temp, { recursive: true, force: true });
}
