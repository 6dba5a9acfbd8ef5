// Typing in the quick filter of a large project: the real host in browser mode with headless
// Chromium, on a copy of /usr/include. Each query of the table is typed a key at a time, 120 ms
// apart as a quick typist does, into an empty filter; measured are the longest task while typing
// and settling (what makes keys lag) and the time from the last key to the frame that shows the
// query's rows. Rounds repeat the table; prints the worst of each row.
//
// Usage (after scripts/build.sh): node bench/quick_filter_bench.mjs [--rounds N]
//   CORPUS=/some/folder node bench/quick_filter_bench.mjs        (default /usr/include)
//   VANTLE_APP=/other/vantle-app node bench/quick_filter_bench.mjs   (another build of the host)
// Goal: no task over 50 ms while typing.

import { cp, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { startSession } from "../ui/e2e/harness.mjs";

const argRounds = process.argv.indexOf("--rounds");
const rounds = argRounds > 0 ? Number(process.argv[argRounds + 1]) : 3;
const corpus = process.env.CORPUS ?? "/usr/include";
const KEY_GAP_MS = 120;
const SETTLE_LIMIT_MS = 30_000;
// From the widest (nearly every folder open) to the narrowest.
const QUERIES = ["h", "st", "std", "stdio", "pthread", "zzq"];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const work = await mkdtemp(path.join(tmpdir(), "vantle-filter-bench-"));
const project = path.join(work, "project");
await cp(corpus, project, { recursive: true, verbatimSymlinks: true });
const session = await startSession({
  projectDir: project,
  languageServers: false,
});
const { page } = session;
try {
  await page.setViewportSize({ width: 1300, height: 820 });
  await page.locator(".tree-row").first().waitFor({ timeout: 60_000 });
  await sleep(3000);
  await page.evaluate(() => {
    window.__tasks = [];
    // Timed from the key's own event, which a busy page delivers late.
    addEventListener("keydown", (e) => (window.__lastKey = e.timeStamp), true);
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__tasks.push(e.duration);
    }).observe({ type: "longtask" });
  });
  await page.keyboard.press("Control+p");
  const input = page.locator(".quick-filter-input");
  const worst = new Map(QUERIES.map((q) => [q, { task: 0, settle: 0 }]));
  for (let round = 0; round < rounds; round++) {
    for (const query of QUERIES) {
      await input.fill("");
      await sleep(1500);
      await page.evaluate(() => (window.__tasks = []));
      for (const ch of query.slice(0, -1)) {
        await page.keyboard.type(ch);
        await sleep(KEY_GAP_MS);
      }
      await page.keyboard.type(query.slice(-1));
      // Shown when every highlighted name has the whole query marked (a row drawn for a shorter
      // text has fewer marks), or the tree says nothing matches.
      const settle = await page.evaluate(
        ({ query, limit }) =>
          new Promise((resolve) => {
            const start = performance.now();
            const check = () => {
              const marked = [...document.querySelectorAll(".tree-row")]
                .map((r) =>
                  [...r.querySelectorAll(".tree-mark")]
                    .map((m) => m.textContent)
                    .join(""),
                )
                .filter((m) => m !== "");
              const done =
                document.querySelector(".tree-hint") !== null ||
                (marked.length > 0 &&
                  marked.every((m) => m.length === query.length));
              if (done || performance.now() - start > limit) {
                requestAnimationFrame(() =>
                  resolve(performance.now() - window.__lastKey),
                );
              } else requestAnimationFrame(check);
            };
            check();
          }),
        { query, limit: SETTLE_LIMIT_MS },
      );
      await sleep(500);
      const tasks = await page.evaluate(() => window.__tasks);
      const w = worst.get(query);
      w.task = Math.max(w.task, ...tasks, 0);
      w.settle = Math.max(w.settle, settle);
    }
  }
  console.log(
    `quick filter on ${corpus} (${rounds} rounds, keys ${KEY_GAP_MS} ms apart), worst of the rounds:`,
  );
  for (const [query, w] of worst) {
    console.log(
      `  ${JSON.stringify(query).padEnd(10)} longest task ${w.task.toFixed(0).padStart(5)} ms   last key to rows shown ${w.settle.toFixed(0).padStart(5)} ms`,
    );
  }
  const all = Math.max(...[...worst.values()].map((w) => w.task));
  console.log(`worst task over the table: ${all.toFixed(0)} ms  goal <= 50 ms`);
  if (session.pageErrors.length)
    console.log("page errors:", session.pageErrors.map(String));
} finally {
  await session.stop();
  await rm(work, { recursive: true, force: true });
}
