// A project whose root holds thousands of files: the real host in browser mode with headless
// Chromium. For each size of the table it measures the page's load to the first tree row
// painted, the longest task from the load until the tree settles, and the longest task while the
// tree is scrolled by wheel from top to bottom. Rounds repeat the table; prints the worst of each
// row.
//
// Usage (after scripts/build.sh): node bench/large_folder_bench.mjs [--rounds N]
//   VANTLE_APP=/other/vantle-app node bench/large_folder_bench.mjs   (another build of the host)
// Goal: no task over 50 ms while scrolling.

import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { startSession } from "../ui/e2e/harness.mjs";

const argRounds = process.argv.indexOf("--rounds");
const rounds = argRounds > 0 ? Number(process.argv[argRounds + 1]) : 2;
// Ten files stand for the page's own load, which every size pays.
const SIZES = [10, 2_000, 20_000, 50_000];
const WHEEL_STEPS = 80;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Longest tasks seen since the page began, kept on the page. */
const watchTasks = () => {
  window.__tasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__tasks.push(e.duration);
  }).observe({ type: "longtask", buffered: true });
};

const work = await mkdtemp(path.join(tmpdir(), "vantle-folder-bench-"));
try {
  const projects = new Map();
  for (const size of SIZES) {
    const dir = path.join(work, `flat-${size}`);
    await mkdir(dir);
    for (let i = 0; i < size; i++)
      await writeFile(path.join(dir, `file-${i}.txt`), "");
    projects.set(size, dir);
  }
  const worst = new Map(
    SIZES.map((s) => [s, { firstRow: 0, loadTask: 0, scrollTask: 0 }]),
  );
  for (let round = 0; round < rounds; round++) {
    for (const size of SIZES) {
      const session = await startSession({
        projectDir: projects.get(size),
        languageServers: false,
      });
      const { page } = session;
      try {
        await page.setViewportSize({ width: 1300, height: 820 });
        const navigation = await page.evaluate(() => performance.timeOrigin);
        await page.locator(".tree-row").first().waitFor({ timeout: 120_000 });
        const firstRow = (await page.evaluate(() => Date.now())) - navigation;
        await page.evaluate(watchTasks);
        await sleep(2000);
        const loadTask = Math.max(
          0,
          ...(await page.evaluate(() => window.__tasks)),
        );
        const box = await page.locator(".sidebar-tree").boundingBox();
        if (!box) throw new Error("no tree on the page");
        await page.mouse.move(box.x + 100, box.y + box.height / 2);
        await page.evaluate(() => (window.__tasks = []));
        const height = await page
          .locator(".sidebar-tree")
          .evaluate((el) => el.scrollHeight);
        const step = Math.ceil(height / WHEEL_STEPS);
        for (let i = 0; i < WHEEL_STEPS; i++) {
          await page.mouse.wheel(0, step);
          await sleep(16);
        }
        await sleep(500);
        const scrollTask = Math.max(
          0,
          ...(await page.evaluate(() => window.__tasks)),
        );
        const w = worst.get(size);
        w.firstRow = Math.max(w.firstRow, firstRow);
        w.loadTask = Math.max(w.loadTask, loadTask);
        w.scrollTask = Math.max(w.scrollTask, scrollTask);
        if (session.pageErrors.length)
          console.log("page errors:", session.pageErrors.map(String));
      } finally {
        await session.stop();
      }
    }
  }
  console.log(
    `a folder of N files at the project's root (${rounds} rounds), worst of the rounds:`,
  );
  for (const [size, w] of worst) {
    console.log(
      `  ${String(size).padStart(6)} files   load to first row ${w.firstRow.toFixed(0).padStart(5)} ms` +
        `   longest task after ${w.loadTask.toFixed(0).padStart(5)} ms` +
        `   longest task scrolling ${w.scrollTask.toFixed(0).padStart(5)} ms`,
    );
  }
  const all = Math.max(...[...worst.values()].map((w) => w.scrollTask));
  console.log(
    `worst task while scrolling: ${all.toFixed(0)} ms  goal <= 50 ms`,
  );
} finally {
  await rm(work, { recursive: true, force: true });
}
