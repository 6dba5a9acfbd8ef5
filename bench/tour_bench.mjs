// Tour benchmarks on the real host in browser mode, in headless Chromium: a walkthrough of
// 300 steps with 40 forks (spread over many files, or all in one long file), and a short
// linear tour as the peer every tour is measured next to.
//
//   1. start: from the "startWalkthrough" event to the first step's note painted;
//   2. move: from pressing Right (or a route key at a fork) to the next step's note painted;
//   3. route map: from pressing M to the map's rows painted.
//
// Usage (after building the host with the current page embedded):
//   node bench/tour_bench.mjs [--runs N] [--moves N]
// Prints one row per tour with medians and worst cases, the ratio to the short tour, and the
// worst row against the goals: start under 150 ms, each move under 50 ms, the map under 100 ms.

import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { makeProject, startSession } from "../ui/e2e/harness.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? Number(process.argv[i + 1]) || fallback : fallback;
};
const runs = arg("--runs", 5);
const movesPerRun = arg("--moves", 40);
const GOALS = { start: 150, move: 50, map: 100 };

const FILES = 60;
const FILE_LINES = 400;
const LONG_FILE_LINES = 12_000;

function sourceFile(lines, seed) {
  const out = [];
  for (let i = 1; i <= lines; i++) {
    out.push(
      i % 20 === 1
        ? `if (flag${seed}_${i}) {`
        : `  const v${i} = compute(${seed}, ${i}); // step material`,
    );
  }
  return `${out.join("\n")}\n`;
}

/**
 * A tour of `steps` steps in graph form: a trunk with `forks` forks of two or three routes of
 * two steps each that merge back, files chosen by `fileOf`.
 */
function forkedTour(steps, forks, fileOf, lines) {
  const doc = [];
  let n = 0;
  const add = (extra = {}) => {
    const i = n++;
    const start = ((i * 7) % (lines - 10)) + 1;
    const step = {
      id: `s${i}`,
      file: fileOf(i),
      startLine: start,
      endLine: start + 4,
      tone: i % 13 === 0 ? "issue" : i % 17 === 0 ? "optimize" : "explain",
      title: `Step ${i}`,
      explanation: `Step ${i} explains **this** part: \`compute\` is called with \`v${start}\`.\n\nA second paragraph with [a link](https://example.com/${i}).`,
      ...extra,
    };
    doc.push(step);
    return step;
  };
  const trunkPerFork = Math.floor((steps - forks * 7) / (forks + 1));
  for (let f = 0; f <= forks; f++) {
    for (let k = 0; k < trunkPerFork; k++) add();
    if (f === forks) break;
    const fork = add();
    const width = f % 3 === 0 ? 3 : 2;
    const mergeId = `m${f}`;
    fork.branches = [];
    const routes = [];
    for (let b = 0; b < width; b++) {
      const first = add();
      const second = add({ nextId: mergeId });
      fork.branches.push({
        label: `Route ${b + 1}`,
        targetId: first.id,
        line: fork.startLine + b,
        summary: `Route ${b + 1} of fork ${f}`,
      });
      routes.push(first, second);
    }
    add({ id: mergeId });
  }
  while (n < steps) add();
  return {
    id: `tour_bench_${steps}`,
    title: "Benchmark tour",
    createdAt: Date.now(),
    steps: doc,
  };
}

function linearTour(steps, fileOf, lines) {
  const doc = [];
  for (let i = 0; i < steps; i++) {
    const start = ((i * 7) % (lines - 10)) + 1;
    doc.push({
      file: fileOf(i),
      startLine: start,
      endLine: start + 4,
      tone: "explain",
      explanation: `Step ${i}.`,
    });
  }
  return {
    id: "tour_bench_linear",
    title: "Short tour",
    createdAt: Date.now(),
    steps: doc,
  };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(1)}`.padStart(7);

/** In the page: runs `act`, then waits until `done` holds and two frames have been painted. */
async function timed(page, act, done, arg) {
  return page.evaluate(
    async ({ act, done, arg }) => {
      const doneFn = new Function("arg", `return (${done})(arg)`);
      const actFn = new Function("arg", `return (${act})(arg)`);
      const t0 = performance.now();
      actFn(arg);
      for (let i = 0; i < 600; i++) {
        if (doneFn(arg)) break;
        await new Promise((r) => requestAnimationFrame(r));
      }
      await new Promise((r) =>
        requestAnimationFrame(() => requestAnimationFrame(r)),
      );
      return performance.now() - t0;
    },
    { act: act.toString(), done: done.toString(), arg },
  );
}

const noteBadge = () =>
  document.querySelector(".wt-note .wt-step-badge")?.textContent ?? null;

async function measureTour(page, tour) {
  const start = [];
  const moves = [];
  const maps = [];
  for (let r = 0; r < runs; r++) {
    await page.evaluate(() => document.querySelector(".wt-exit")?.click());
    await page.waitForTimeout(150);
    start.push(
      await timed(
        page,
        (tour) => window.__onNativeEvent("startWalkthrough", { tour }),
        () =>
          document
            .querySelector(".wt-note .wt-step-badge")
            ?.textContent?.endsWith(" 1") ?? false,
        tour,
      ),
    );
    for (let m = 0; m < movesPerRun; m++) {
      const before = await page.evaluate(noteBadge);
      // The end of the route: nothing left to move to.
      if ((await page.locator(".wt-note .wt-next.is-finish").count()) > 0)
        break;
      const atFork = await page.locator(".wt-route").count();
      // Past the 80 ms guard between moves, as a reader would be.
      await page.waitForTimeout(90);
      const key = atFork > 0 ? String(1 + (m % atFork)) : "ArrowRight";
      const t = await timed(
        page,
        ({ key }) =>
          window.dispatchEvent(
            new KeyboardEvent("keydown", { key, bubbles: true }),
          ),
        ({ before }) => {
          const now =
            document.querySelector(".wt-note .wt-step-badge")?.textContent ??
            null;
          return now !== null && now !== before;
        },
        { key, before },
      ).catch(() => NaN);
      if (Number.isFinite(t)) moves.push(t);
      if (m % 10 === 9) {
        maps.push(
          await timed(
            page,
            () =>
              window.dispatchEvent(
                new KeyboardEvent("keydown", { key: "m", bubbles: true }),
              ),
            () => document.querySelectorAll(".wt-map-row").length > 0,
          ),
        );
        await page.keyboard.press("Escape");
        await page.waitForTimeout(50);
      }
    }
  }
  return { start, moves, maps };
}

async function main() {
  const workspace = await mkdtemp(path.join(tmpdir(), "vantle-tour-bench-"));
  const files = {};
  for (let i = 0; i < FILES; i++)
    files[`src/mod${i}.ts`] = sourceFile(FILE_LINES, i);
  files["src/long.ts"] = sourceFile(LONG_FILE_LINES, 99);
  const root = await makeProject(workspace, "proj", files);
  const session = await startSession({ projectDir: root });
  const { page } = session;
  try {
    await page.locator(".tree-row").first().waitFor();
    const spread = (i) => `src/mod${Math.floor(i / 5) % FILES}.ts`;
    const table = [
      ["linear 20 steps (peer)", linearTour(20, spread, FILE_LINES)],
      [
        "300 steps, 40 forks, 60 files",
        forkedTour(300, 40, spread, FILE_LINES),
      ],
      [
        "300 steps, 40 forks, one 12k-line file",
        forkedTour(300, 40, () => "src/long.ts", LONG_FILE_LINES),
      ],
    ];
    const rows = [];
    for (const [name, tour] of table) {
      const m = await measureTour(page, tour);
      rows.push({ name, ...m });
    }
    const peer = rows[0];
    console.log(
      `runs ${runs}, ${movesPerRun} moves per run; times in ms (median / worst), ratio to the peer's median`,
    );
    console.log(
      "tour".padEnd(42),
      "start".padStart(17),
      "move".padStart(17),
      "route map".padStart(17),
    );
    const col = (xs, peerXs) =>
      xs.length === 0
        ? "       -"
        : `${fmt(median(xs))} /${fmt(Math.max(...xs))} ×${(median(xs) / median(peerXs)).toFixed(2)}`;
    for (const row of rows) {
      console.log(
        row.name.padEnd(42),
        col(row.start, peer.start),
        col(row.moves, peer.moves),
        col(row.maps, peer.maps),
      );
    }
    const worst = (key) => Math.max(...rows.map((r) => median(r[key])));
    const verdict = (key, goal) =>
      `${key} ${worst(key).toFixed(1)} ms (goal < ${goal} ms) ${worst(key) < goal ? "ok" : "OVER"}`;
    console.log(
      `worst row medians: ${verdict("start", GOALS.start)}; ${verdict("moves", GOALS.move)}; ${verdict("maps", GOALS.map)}`,
    );
    if (session.pageErrors.length > 0)
      console.log(`page errors: ${session.pageErrors.map(String).join("; ")}`);
  } finally {
    await session.stop();
    await rm(workspace, { recursive: true, force: true });
  }
}

await main();
