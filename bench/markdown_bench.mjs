// Markdown reader benchmarks on the real host in browser mode, in headless Chromium:
//
//   1. type into the live preview of 5,000-line documents (prose, code-heavy, table-heavy):
//      the longest task and the time from a key to the end of the frame that paints it, next to
//      typing into a <textarea> holding the same text;
//   2. switch a 1 MB README (same three kinds) to the split view: time from the key to the end
//      of the frame that first paints the preview, next to Chromium painting the same finished
//      HTML on its own.
//
// Usage (after building the host with the current page embedded):
//   node bench/markdown_bench.mjs [--runs N]
// Every row runs N times (3 by default), each run next to its peer; a row prints the median and
// the worst run of both, and the last line the worst row. Targets: no long task over 50 ms per
// key; first paint of the split under 200 ms (the time until the whole document shows, and the
// longest task until then, are printed beside it). A typing row also prints the longest main-thread
// task's CPU time (from a trace): on a busy machine a task's wall time grows with the waits for a
// core, its CPU time does not, so the two together tell slow work from a loaded machine.

import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { startSession } from "../ui/e2e/harness.mjs";

const runs = Number(process.argv[process.argv.indexOf("--runs") + 1]) || 3;
const TYPING_LINES = 5000;
const README_BYTES = 1024 * 1024;
const KEYS = "Some **typed** words ";

/** One section of a document of the given kind; `i` keeps sections apart. */
function section(kind, i) {
  const head = `## Section ${i}\n\nA paragraph with *emphasis*, **strong text**, \`code\` and a [link](https://example.com/${i}).\nIt wraps over a second line of ordinary prose to read like documentation.\n\n`;
  if (kind === "prose") {
    return `${head}- [ ] task ${i}\n- [x] done ${i}\n- plain item with ~~old~~ text\n\n> A quote about ${i}.\n\n`;
  }
  if (kind === "code") {
    return `${head}\`\`\`ts\nexport function f${i}(x: number): number {\n  const y = x * ${i};\n  return y + 1; // done\n}\n\`\`\`\n\n`;
  }
  return `${head}| Name | Type | Default |\n|------|------|---------|\n| a${i} | \`string\` | "x" |\n| b${i} | \`number\` | ${i} |\n\n`;
}

function documentOf(kind, until) {
  const parts = [`# ${kind} document\n\n`];
  let lines = 2;
  let bytes = parts[0].length;
  for (let i = 0; !until(lines, bytes); i++) {
    const s = section(kind, i);
    parts.push(s);
    lines += s.split("\n").length - 1;
    bytes += s.length;
  }
  return parts.join("");
}

const KINDS = ["prose", "code", "table"];
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(1)} ms`;

async function recordLongTasks(page) {
  await page.evaluate(() => {
    window.__longTasks = [];
    window.__longTaskObserver?.disconnect();
    window.__longTaskObserver = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push(e.duration);
    });
    window.__longTaskObserver.observe({ type: "longtask" });
  });
}
const takeLongTasks = (page) =>
  page.evaluate(async () => {
    await new Promise((r) => setTimeout(r, 50));
    const all = window.__longTasks;
    window.__longTasks = [];
    return all;
  });

/** Waits until the page has gone a full second without a long task (at most 20 s). */
async function settle(page) {
  await recordLongTasks(page);
  for (let i = 0; i < 20; i++) {
    await page.waitForTimeout(1000);
    if ((await takeLongTasks(page)).length === 0) return;
  }
}

/**
 * Traces the page's main thread while `work` runs: the longest task's thread time (CPU), beside
 * its wall time, tells the page's own work from the waits of a busy machine.
 */
async function withTaskCpu(page, work) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (d) => events.push(...d.value));
  await cdp.send("Tracing.start", {
    categories: "disabled-by-default-devtools.timeline,blink.user_timing",
    transferMode: "ReportEvents",
  });
  await page.evaluate(() => performance.mark("bench-from"));
  const result = await work();
  await page.evaluate(() => performance.mark("bench-to"));
  const complete = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
  await cdp.send("Tracing.end");
  await complete;
  await cdp.detach();
  const from = events.find((e) => e.name === "bench-from");
  const to = events.find((e) => e.name === "bench-to");
  const cpu = events
    .filter(
      (e) =>
        e.name === "RunTask" &&
        e.ph === "X" &&
        e.pid === from.pid &&
        e.tid === from.tid &&
        e.ts >= from.ts &&
        e.ts < to.ts,
    )
    .map((e) => (e.tdur ?? 0) / 1000);
  return { ...result, longestCpu: Math.max(0, ...cpu) };
}

async function typeAndMeasure(page) {
  await recordLongTasks(page);
  return withTaskCpu(page, async () => {
    const perKey = [];
    for (const ch of KEYS) {
      const t0 = await page.evaluate(() => performance.now());
      await page.keyboard.type(ch);
      perKey.push(
        await page.evaluate(
          (start) =>
            new Promise((r) =>
              requestAnimationFrame(() =>
                setTimeout(() => r(performance.now() - start)),
              ),
            ),
          t0,
        ),
      );
    }
    return {
      perKey: median(perKey),
      longest: Math.max(0, ...(await takeLongTasks(page))),
    };
  });
}

async function openFile(page, name) {
  await page
    .locator(`.tree-row[data-path$="/${name}"]`)
    .dblclick({ timeout: 120_000 });
  await page
    .locator(`.code-view[data-path$="/${name}"] .cm-line`)
    .first()
    .waitFor({ timeout: 120_000 });
}

/**
 * Presses Ctrl+Shift+E in the page and times it to the end of the frame that first paints the
 * preview (a task posted from that frame's animation-frame callback runs once the frame's style,
 * layout and paint are done), and to the frame that shows the whole document (its last block,
 * whose source line is at least `lastLine`).
 */
const timeSplitPaint = (page, lastLine) =>
  page.evaluate(async (last) => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const painted = () => new Promise((r) => setTimeout(r));
    const start = performance.now();
    window.dispatchEvent(
      new KeyboardEvent("keydown", {
        key: "E",
        code: "KeyE",
        ctrlKey: true,
        shiftKey: true,
        bubbles: true,
      }),
    );
    while (!document.querySelector(".md-preview [data-source-line]"))
      await frame();
    await painted();
    const first = performance.now() - start;
    const html = document.querySelector(".md-preview").innerHTML;
    // The page's last block, found from its end so that polling costs little as it grows.
    const shownTo = () => {
      const page = document.querySelector(".md-preview");
      for (
        let el = page?.lastElementChild;
        el;
        el = el.previousElementSibling
      ) {
        const blocks = el.hasAttribute("data-source-line")
          ? [el]
          : el.querySelectorAll(":scope > [data-source-line]");
        if (blocks.length > 0)
          return Number(
            blocks[blocks.length - 1].getAttribute("data-source-line"),
          );
      }
      return 0;
    };
    while (shownTo() < last) await frame();
    await painted();
    return { ms: first, whole: performance.now() - start, html };
  }, lastLine);

/** The peer: Chromium painting the finished HTML, without parsing or sanitising Markdown. */
const timePeerPaint = (peer, html) =>
  peer.evaluate(async (markup) => {
    const start = performance.now();
    const host = document.createElement("div");
    host.style.cssText = "height:100vh;overflow:auto;font:15px sans-serif";
    host.innerHTML = markup;
    document.body.replaceChildren(host);
    await new Promise((r) => requestAnimationFrame(r));
    await new Promise((r) => setTimeout(r));
    return performance.now() - start;
  }, html);

async function main() {
  const temp = await mkdtemp(path.join(tmpdir(), "vantle-md-bench-"));
  const project = path.join(temp, "md-bench");
  await mkdir(project, { recursive: true });
  const typingDocs = {};
  const readmes = {};
  for (const kind of KINDS) {
    typingDocs[kind] = documentOf(kind, (lines) => lines >= TYPING_LINES);
    for (let i = 0; i < runs; i++)
      await writeFile(
        path.join(project, `typing-${kind}-${i}.md`),
        typingDocs[kind],
      );
    const readme = (readmes[kind] = documentOf(
      kind,
      (_lines, bytes) => bytes >= README_BYTES,
    ));
    for (let i = 0; i < runs; i++)
      await writeFile(path.join(project, `readme-${kind}-${i}.md`), readme);
  }

  const session = await startSession({ projectDir: project });
  const { page } = session;
  const rows = [];
  try {
    await page.locator(".tree-row").first().waitFor();
    const peer = await session.browser.newPage();

    for (const kind of KINDS) {
      const ours = [];
      const theirs = [];
      for (let i = 0; i < runs; i++) {
        await page.bringToFront();
        await openFile(page, `typing-${kind}-${i}.md`);
        await page.locator(".cm-md-live").waitFor();
        // The middle of the document, where decorations lie on both sides of the caret.
        await page.evaluate(() =>
          document.querySelector(".cm-md-live .cm-content").focus(),
        );
        await page.keyboard.press("Control+End");
        await settle(page);
        ours.push(await typeAndMeasure(page));

        await peer.bringToFront();
        await peer.setContent(
          '<textarea id="t" style="width:100%;height:95vh"></textarea>',
        );
        await peer.evaluate((text) => {
          const t = document.getElementById("t");
          t.value = text;
          t.focus();
          t.setSelectionRange(text.length, text.length);
        }, typingDocs[kind]);
        await settle(peer);
        theirs.push(await typeAndMeasure(peer));
      }
      const longest = ours.map((r) => r.longest);
      const peerLongest = theirs.map((r) => r.longest);
      const cpu = ours.map((r) => r.longestCpu);
      const peerCpu = theirs.map((r) => r.longestCpu);
      const perKey = median(ours.map((r) => r.perKey));
      const peerPerKey = median(theirs.map((r) => r.perKey));
      rows.push({
        what: `type ${kind}`,
        worst: Math.max(...longest),
        limit: 50,
      });
      console.log(
        `type into ${TYPING_LINES} lines of ${kind}: longest task ${fmt(median(longest))} (max ${fmt(Math.max(...longest))})  peer (textarea) ${fmt(median(peerLongest))} (max ${fmt(Math.max(...peerLongest))}); longest task's CPU time ${fmt(median(cpu))} (max ${fmt(Math.max(...cpu))})  peer ${fmt(median(peerCpu))} (max ${fmt(Math.max(...peerCpu))}); median key to painted frame ${fmt(perKey)}  peer ${fmt(peerPerKey)}  ratio ${(perKey / peerPerKey).toFixed(2)}`,
      );
    }

    for (const kind of KINDS) {
      const ours = [];
      const whole = [];
      const rendering = [];
      const theirs = [];
      for (let i = 0; i < runs; i++) {
        await page.bringToFront();
        await openFile(page, `readme-${kind}-${i}.md`);
        await settle(page);
        const lastLine = readmes[kind].split("\n").length - 12;
        await recordLongTasks(page);
        const { ms, whole: all, html } = await timeSplitPaint(page, lastLine);
        ours.push(ms);
        whole.push(all);
        rendering.push(Math.max(0, ...(await takeLongTasks(page))));
        await peer.bringToFront();
        theirs.push(await timePeerPaint(peer, html));
      }
      rows.push({
        what: `split ${kind}`,
        worst: Math.max(...ours),
        limit: 200,
      });
      console.log(
        `split view of a 1 MB ${kind} README to first paint: ${fmt(median(ours))} (max ${fmt(Math.max(...ours))})  peer (browser painting the HTML) ${fmt(median(theirs))} (max ${fmt(Math.max(...theirs))})  ratio ${(median(ours) / median(theirs)).toFixed(2)}; whole document shown ${fmt(median(whole))}, longest task until then ${fmt(Math.max(...rendering))}`,
      );
    }
    const worst = rows.reduce((a, b) =>
      b.worst / b.limit > a.worst / a.limit ? b : a,
    );
    console.log(
      `worst row: ${worst.what} ${fmt(worst.worst)} (target under ${worst.limit} ms)`,
    );
    if (session.pageErrors.length)
      console.log("page errors:", session.pageErrors.map(String));
  } finally {
    await session.stop();
    await rm(temp, { recursive: true, force: true });
  }
}

await main();
