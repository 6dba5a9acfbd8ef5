// "readTree" through the bridge of a real running host (browser mode, headless Chromium), on a
// copy of /usr/include opened as the project, after the host's first timeline scan has filled
// its ".viewer" store (the tree shows that folder too):
//
//   page      the page's own tree read, as it happens after every change on disk: a file is
//             added at the top of the project, the host reports it, the page asks for the tree
//             in the compact form as the changes since the tree it holds, rebuilds its model and
//             shows it. Timed from the request leaving the page to the frame after the new
//             file's row is in the tree (what the user waits for); the part until the reply
//             reaches the page's callback is printed too, and the reply's size.
//   full      the same request asking for the full records (every node with its path and kind),
//             timed from sending to the reply being evaluated in the page.
//   find      `find <project> -maxdepth 6`, the whole process, for scale.
//
// Rounds alternate the three, so load on the shared machine falls on all alike. Prints the
// medians, the worst round of the page's read, the reply sizes, and the ratios.
//
// Usage (after scripts/build.sh): node bench/tree_bridge_bench.mjs [--rounds N]
//   CORPUS=/some/folder node bench/tree_bridge_bench.mjs        (default /usr/include)
//   VANTLE_APP=/other/vantle-app node bench/tree_bridge_bench.mjs   (another build of the host)
// Goal: the page's read (request to the new row shown) under 60 ms.

import { execFile } from "node:child_process";
import { cp, mkdtemp, readdir, rm, appendFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { startSession } from "../ui/e2e/harness.mjs";

const run = promisify(execFile);
const argRounds = process.argv.indexOf("--rounds");
const rounds = argRounds > 0 ? Number(process.argv[argRounds + 1]) : 15;
const corpus = process.env.CORPUS ?? "/usr/include";
const GOAL_MS = 60;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Waits until the host's first scan has stopped adding timelines (at most 10 minutes). */
async function waitForFirstScan(project) {
  const dir = path.join(project, ".viewer", "timelines");
  let last = -1;
  for (let i = 0; i < 600; i++) {
    const count = (await readdir(dir).catch(() => [])).length;
    if (count > 0 && count === last) return count;
    last = count;
    await sleep(1000);
  }
  throw new Error("the first timeline scan did not finish");
}

/**
 * Wraps the page's bridge so that every readTree it sends, and the bench's own, is timed. The
 * page's own read stops the clock at the frame after the row of `window.__benchAwaitRow` (a
 * path) appears in the tree; the bench's own at its reply.
 */
function instrument(page) {
  return page.evaluate(() => {
    const send = window.__viewerNativeSend;
    const callback = window.__nativeCallback;
    if (!send || !callback) throw new Error("the page has no bridge");
    // Keyed by request, so a read the page sends while the bench's is out is timed on its own.
    /** @type {Map<string, number>} */
    const pending = new Map();
    window.__treeTimes = [];
    /** Called after every time taken; see takeTime. */
    window.__treeTimeTaken = () => {};
    window.__viewerNativeSend = (text) => {
      const envelope = JSON.parse(text);
      if (envelope.action === "readTree")
        pending.set(envelope.id, performance.now());
      send(text);
    };
    window.__nativeCallback = (id, ok, data) => {
      const t0 = pending.get(id);
      if (t0 === undefined) return callback(id, ok, data);
      pending.delete(id);
      const reply = performance.now() - t0;
      const own = id.startsWith("bench_");
      // The reply's size and node count are the bench's own work, taken after the clock stops.
      const record = (shown) => {
        window.__treeTimes.push({
          own,
          reply,
          shown,
          bytes: JSON.stringify(data).length,
          nodes: countNodes(data),
        });
        window.__treeTimeTaken();
      };
      if (own) return record(reply);
      // The round's time is the first page read after the file was added; later ones are the
      // page's own follow-ups (the store recording the file) and are not timed.
      const row = window.__benchAwaitRow;
      if (!row) return callback(id, ok, data);
      window.__benchAwaitRow = null;
      const selector = `.project-tree [data-path="${CSS.escape(row)}"]`;
      const shownThen = () =>
        requestAnimationFrame(() => {
          // The message runs after the frame the row first appears in.
          const channel = new MessageChannel();
          channel.port1.onmessage = () => record(performance.now() - t0);
          channel.port2.postMessage(0);
        });
      const observer = new MutationObserver(() => {
        if (!document.querySelector(selector)) return;
        observer.disconnect();
        shownThen();
      });
      observer.observe(document.body, { childList: true, subtree: true });
      callback(id, ok, data);
    };
    function countNodes(data) {
      let n = 0;
      const walkFull = (list) => {
        for (const node of list) {
          n++;
          if (node.children) walkFull(node.children);
        }
      };
      const walkCompact = (list) => {
        for (const entry of list) {
          n++;
          if (Array.isArray(entry) && entry[1]) walkCompact(entry[1]);
        }
      };
      if (Array.isArray(data?.tree)) walkFull(data.tree);
      if (Array.isArray(data?.entries)) walkCompact(data.entries);
      return n;
    }
  });
}

/**
 * Waits until the page has taken `count` times. The page says so itself: a polling wait
 * (Playwright's waitForFunction asks at every animation frame) would keep the page drawing a
 * frame every vsync while the read is timed, work the page does not do on its own.
 */
const takeTime = (page, count) =>
  page.evaluate(
    (n) =>
      new Promise((resolve, reject) => {
        const timer = setTimeout(
          () => reject(new Error("no tree time within 60 s")),
          60_000,
        );
        const check = () => {
          if (window.__treeTimes.length < n) return;
          clearTimeout(timer);
          window.__treeTimeTaken = () => {};
          resolve();
        };
        window.__treeTimeTaken = check;
        check();
      }),
    count,
  );

async function main() {
  const temp = await mkdtemp(path.join(tmpdir(), "vantle-tree-bench-"));
  const project = path.join(temp, "include");
  await cp(corpus, project, { recursive: true, verbatimSymlinks: true });
  const session = await startSession({ projectDir: project });
  const { page } = session;
  try {
    await page.locator(".tree-row").first().waitFor({ timeout: 60_000 });
    const timelines = await waitForFirstScan(project);
    await instrument(page);

    const pageTimes = [];
    const pageReplyTimes = [];
    const fullTimes = [];
    const findTimes = [];
    let pageSample = null;
    let fullSample = null;
    let seen = 0;
    for (let r = -1; r < rounds; r++) {
      // The page's own read, after a file is added (the first round warms up and is dropped).
      const added = path.join(project, `vantle-bench-${r + 1}.txt`);
      await page.evaluate((p) => (window.__benchAwaitRow = p), added);
      await appendFile(added, `round ${r}\n`);
      await takeTime(page, ++seen);
      const own = await page.evaluate(() => window.__treeTimes.at(-1));
      await sleep(300);

      await page.evaluate(
        ([id, root]) =>
          window.__viewerNativeSend(
            JSON.stringify({ id, action: "readTree", params: { path: root } }),
          ),
        [`bench_${r}`, project],
      );
      await takeTime(page, ++seen);
      const full = await page.evaluate(() => window.__treeTimes.at(-1));
      await sleep(300);

      const start = process.hrtime.bigint();
      await run("find", [project, "-maxdepth", "6"], { maxBuffer: 1 << 28 });
      const find = Number(process.hrtime.bigint() - start) / 1e6;
      if (r < 0) continue;
      pageTimes.push(own.shown);
      pageReplyTimes.push(own.reply);
      fullTimes.push(full.reply);
      findTimes.push(find);
      pageSample = own;
      fullSample = full;
    }

    const fmt = (ms) => `${ms.toFixed(1)} ms`;
    console.log(
      `corpus: copy of ${corpus} with its store (${timelines} timelines), ${fullSample.nodes} tree nodes, ${rounds} rounds`,
    );
    console.log(
      `page's read to the new row shown (compact changes, ${pageSample.bytes} B reply):  median ${fmt(median(pageTimes))}, worst ${fmt(Math.max(...pageTimes))} (goal < ${GOAL_MS} ms)`,
    );
    console.log(
      `  of which the reply reaching the page (host, transport, JSON.parse): median ${fmt(median(pageReplyTimes))}`,
    );
    console.log(
      `full records (${(fullSample.bytes / 1e6).toFixed(2)} MB):          median ${fmt(median(fullTimes))}, worst ${fmt(Math.max(...fullTimes))}`,
    );
    console.log(
      `find -maxdepth 6 (process):         median ${fmt(median(findTimes))}`,
    );
    console.log(
      `ratios: page's read / full records ${(median(pageTimes) / median(fullTimes)).toFixed(2)}, page's read / find ${(median(pageTimes) / median(findTimes)).toFixed(2)}`,
    );
    if (session.pageErrors.length > 0)
      console.log(`page errors: ${session.pageErrors.join("; ")}`);
  } finally {
    await session.stop();
    await rm(temp, { recursive: true, force: true });
  }
}

await main();
