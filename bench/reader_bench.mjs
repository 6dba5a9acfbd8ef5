// Reader benchmarks on the real host in browser mode, in headless Chromium:
//
//   1. open a 5 MiB text file from the tree: time from the click to the first painted lines,
//      next to Chromium's own plain-text view of the same file served over loopback by a
//      plain Node server, as a ratio; and from the click to the whole text being in the editor
//      and editable (the editor shows a large file's start first and takes the rest in behind);
//   2. scroll it with the mouse wheel: frame times and the longest task while scrolling, next
//      to the same scroll in Chromium's plain-text view; then, in the TypeScript file, Ctrl+End:
//      time from the key to the painted last line having its colours (the editor's parser
//      reads the file from its start);
//   3. type into a 10,000-line file: the longest task per key, next to typing into a
//      <textarea> holding the same text.
//
//   4. the floor of the first row on this machine: a bare CodeMirror view (no extensions) made in
//      the same page for the same text, timed from its creation to the frame that shows it, and
//      the same with the text fetched over loopback first.
//
// The pages are driven over Chromium's DevTools pipe without its network domain (cdp-browser.mjs):
// the suites' driver turns that domain on, and Chromium then decodes a copy of every response body
// on the page's main thread, a 60-75 ms task after the 5 MiB file arrives that the page never runs.
// The page and the peer are driven alike, with the switches the suites' driver gives Chromium.
//
// Usage (after building the host with the current page embedded):
//   node bench/reader_bench.mjs [--runs N]
// VANTLE_APP=<path to vantle-app> measures another build of the host.
// Prints one line per measure with medians, worst runs and the ratio to the peer (lower is
// better). Goals: first paint under 150 ms; no long task over 50 ms while scrolling; the end
// coloured within about a second of Ctrl+End; none over 50 ms per key while typing.

import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { makePrivateFolders, startHost } from "../ui/e2e/harness.mjs";
import { launchCdpBrowser } from "./cdp-browser.mjs";

const runs = Number(process.argv[process.argv.indexOf("--runs") + 1]) || 5;
const BIG_BYTES = 5 * 1024 * 1024;
const TYPING_LINES = 10_000;
const SCROLL_FRAMES = 120;
const KEYS = "const typed = value + 1; ";

function sourceLine(i) {
  return `export function handler${i}(input: Record<string, number>): number { return input["k${i}"] ?? ${i}; }\n`;
}

/** A text file of at least `bytes` bytes made of code-like lines. */
function bigText(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line = sourceLine(i);
    parts.push(line);
    size += line.length;
  }
  return parts.join("").slice(0, bytes);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(1)} ms`;

/** Waits until the page has gone a full second without a long task (at most 20 s). */
async function settle(target) {
  await recordLongTasks(target);
  for (let i = 0; i < 20; i++) {
    await target.waitForTimeout(1000);
    if ((await takeLongTasks(target)).length === 0) return;
  }
}

/** Installs a long-task recorder in the page. */
async function recordLongTasks(page) {
  await page.evaluate(() => {
    window.__longTasks = [];
    if (window.__longTaskObserver) window.__longTaskObserver.disconnect();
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

/** Scrolls an element by a fixed step per frame and reports the frame intervals. */
/**
 * Scrolls with the mouse wheel over the element, one notch per frame as a reader's wheel sends
 * them (real input, so work that yields to pending input is measured as a reader meets it):
 * the time between painted frames meanwhile.
 */
async function scrollFrames(page, selector, notches) {
  const box = await page
    .locator(selector ?? "body")
    .first()
    .boundingBox();
  await page.mouse.move(
    box.x + box.width / 2,
    box.y + Math.min(box.height, 600) / 2,
  );
  await page.evaluate(() => {
    window.__frames = [];
    window.__framing = true;
    const tick = (t) => {
      window.__frames.push(t);
      if (window.__framing) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  for (let i = 0; i < notches; i++) {
    await page.mouse.wheel(0, 240);
    await page.waitForTimeout(16);
  }
  return page.evaluate(() => {
    window.__framing = false;
    const f = window.__frames;
    return f.slice(1).map((t, i) => t - f[i]);
  });
}

/**
 * Clicks a tree row and waits for the first line of the file to be painted. Also notes, without
 * waiting for it, when the editor becomes editable with the whole text in (see wholeTextTime).
 */
const openAndTimeFirstPaint = (page, fileName, firstLineText) =>
  page.evaluate(
    async ([name, text]) => {
      const row = [...document.querySelectorAll(".tree-row")].find((r) =>
        r.dataset.path.endsWith(`/${name}`),
      );
      const start = performance.now();
      window.__wholeAt = null;
      const editable = () =>
        document.querySelector(
          `.code-view[data-path$="/${name}"] .cm-content[contenteditable="true"]`,
        );
      const watcher = new MutationObserver(() => {
        if (!editable()) return;
        window.__wholeAt = performance.now() - start;
        watcher.disconnect();
      });
      watcher.observe(document.body, {
        subtree: true,
        childList: true,
        attributes: true,
        attributeFilter: ["contenteditable"],
      });
      row.click();
      for (;;) {
        await new Promise((r) => requestAnimationFrame(r));
        const line = document.querySelector(
          `.code-view[data-path$="/${name}"] .cm-line`,
        );
        if (line && line.textContent.startsWith(text)) break;
      }
      // The frame after the lines appear is the one that shows them.
      await new Promise((r) => requestAnimationFrame(r));
      return performance.now() - start;
    },
    [fileName, firstLineText],
  );

/**
 * Ctrl+End in the open editor: milliseconds from the key to the frame showing the file's last
 * line (`lastLine`) with coloured tokens (at most 60 s, then Infinity).
 */
async function timeEndColoured(page, lastLine) {
  await page.locator(".code-view .cm-content").click();
  await page.evaluate(() => {
    window.__endStart = performance.now();
  });
  await page.keyboard.press("Control+End");
  return page.evaluate(async (text) => {
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r));
      const line = [...document.querySelectorAll(".code-view .cm-line")].pop();
      if (line?.textContent === text && line.querySelector("[class^='tok-']"))
        break;
      if (performance.now() - window.__endStart > 60_000) return Infinity;
    }
    return performance.now() - window.__endStart;
  }, lastLine);
}

/** Milliseconds from the click to the editable whole text (waits for it, at most 30 s). */
const wholeTextTime = (page) =>
  page
    .waitForFunction(() => window.__wholeAt !== null, null, { timeout: 30_000 })
    .then(() => page.evaluate(() => window.__wholeAt));

/**
 * A bare CodeMirror view of the file at `url`, made in the page next to the reader's own: from
 * its creation (or from the fetch, with `fetchFirst`) to the frame after its first line is in
 * the document. Uses the classes of the reader's open editor, so that the same code runs.
 */
const floorFirstPaint = (page, url, firstLineText, fetchFirst) =>
  page.evaluate(
    async ([url, text, fetchFirst]) => {
      const content = document.querySelector(".code-view .cm-content");
      const open = content?.cmTile?.root?.view;
      if (!open)
        throw new Error("no open editor to take CodeMirror's classes from");
      const View = open.constructor;
      const State = open.state.constructor;
      const parent = document.createElement("div");
      parent.style.cssText =
        "position:fixed;inset:0;z-index:100;background:Canvas;display:flex";
      document.body.append(parent);
      const fetched = fetchFirst ? null : await (await fetch(url)).text();
      const start = performance.now();
      const doc = fetched ?? (await (await fetch(url)).text());
      const view = new View({ state: State.create({ doc }), parent });
      view.dom.style.cssText = "flex:1;min-height:0";
      for (;;) {
        await new Promise((r) => requestAnimationFrame(r));
        const line = view.dom.querySelector(".cm-line");
        if (line && line.textContent.startsWith(text)) break;
      }
      await new Promise((r) => requestAnimationFrame(r));
      const ms = performance.now() - start;
      view.destroy();
      parent.remove();
      return ms;
    },
    [url, firstLineText, fetchFirst],
  );

async function main() {
  const temp = await mkdtemp(path.join(tmpdir(), "vantle-reader-bench-"));
  const project = path.join(temp, "bench-project");
  await mkdir(project, { recursive: true });
  const big = bigText(BIG_BYTES);
  // One copy per run, so that every open reads the file through the bridge afresh.
  for (let i = 0; i < runs; i++) {
    await writeFile(path.join(project, `big-${i}.log`), big);
    await writeFile(path.join(project, `big-${i}.ts`), big);
  }
  const typing = Array.from({ length: TYPING_LINES }, (_, i) =>
    sourceLine(i),
  ).join("");
  await writeFile(path.join(project, "typing.ts"), typing);
  await writeFile(path.join(project, "small.txt"), "small\n");
  const firstLine = sourceLine(0).slice(0, 30);

  // The peer: the same bytes as text/plain from a plain loopback server.
  const server = createServer(async (req, res) => {
    const body = await readFile(
      path.join(project, path.basename(req.url ?? "")),
    ).catch(() => null);
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    // Readable by the reader's page too, for the floor rows.
    res.writeHead(200, {
      "content-type": "text/plain; charset=utf-8",
      "access-control-allow-origin": "*",
    });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const folders = await makePrivateFolders("vantle-reader-bench-");
  const host = await startHost({
    args: ["--browser", project],
    env: folders.env,
  });
  const browser = await launchCdpBrowser(folders.temp);
  const page = await browser.newPage();
  try {
    await page.goto(host.url);
    await page.locator('.tree-row[data-path$="/small.txt"]').waitFor();
    const peerUrl = (name) =>
      `http://127.0.0.1:${server.address().port}/${name}`;
    const peer = await browser.newPage();

    for (const ext of ["log", "ts"]) {
      const ours = [];
      const whole = [];
      const theirs = [];
      const scrollOurs = [];
      const scrollTheirs = [];
      const taskOurs = [];
      const taskTheirs = [];
      const bare = [];
      const bareFetched = [];
      const endColoured = [];
      for (let i = 0; i < runs; i++) {
        const name = `big-${i}.${ext}`;
        // A page in a background tab gets one animation frame a second: measure in front.
        await page.bringToFront();
        ours.push(await openAndTimeFirstPaint(page, name, firstLine));
        await page.waitForTimeout(200);
        await recordLongTasks(page);
        scrollOurs.push(
          median(
            await scrollFrames(page, ".code-view .cm-scroller", SCROLL_FRAMES),
          ),
        );
        taskOurs.push(Math.max(0, ...(await takeLongTasks(page))));
        whole.push(await wholeTextTime(page));
        if (ext === "ts")
          endColoured.push(
            await timeEndColoured(page, big.slice(big.lastIndexOf("\n") + 1)),
          );
        if (ext === "log") {
          await settle(page);
          bare.push(
            await floorFirstPaint(page, peerUrl(name), firstLine, false),
          );
          bareFetched.push(
            await floorFirstPaint(page, peerUrl(name), firstLine, true),
          );
        }
        await page.keyboard.press("Control+w");

        await peer.bringToFront();
        const t0 = Date.now();
        await peer.goto(peerUrl(name));
        await peer.waitForFunction(
          (text) => document.body?.innerText.startsWith(text),
          firstLine,
        );
        await peer.evaluate(
          () => new Promise((r) => requestAnimationFrame(() => r())),
        );
        theirs.push(Date.now() - t0);
        await recordLongTasks(peer);
        scrollTheirs.push(
          median(await scrollFrames(peer, null, SCROLL_FRAMES)),
        );
        taskTheirs.push(Math.max(0, ...(await takeLongTasks(peer))));
      }
      const label = ext === "ts" ? "5 MiB TypeScript" : "5 MiB plain text";
      console.log(
        `open ${label} to first paint: ${fmt(median(ours))} (max ${fmt(Math.max(...ours))})  peer (browser text view) ${fmt(median(theirs))}  ratio ${(median(ours) / median(theirs)).toFixed(2)}`,
      );
      console.log(
        `open ${label} to the whole text in the editor, editable: ${fmt(median(whole))} (max ${fmt(Math.max(...whole))})`,
      );
      if (bare.length) {
        console.log(
          `floor, bare CodeMirror view of the text already in the page: ${fmt(median(bare))} (max ${fmt(Math.max(...bare))}); with the fetch over loopback: ${fmt(median(bareFetched))} (max ${fmt(Math.max(...bareFetched))})`,
        );
      }
      if (endColoured.length) {
        console.log(
          `Ctrl+End in ${label} to the last line coloured: ${fmt(median(endColoured))} (max ${fmt(Math.max(...endColoured))})`,
        );
      }
      console.log(
        `scroll ${label}: median frame ${fmt(median(scrollOurs))}, longest task ${fmt(Math.max(...taskOurs))}  peer frame ${fmt(median(scrollTheirs))}, longest task ${fmt(Math.max(...taskTheirs))}  ratio ${(median(scrollOurs) / median(scrollTheirs)).toFixed(2)}`,
      );
    }

    // Typing into a 10,000-line file.
    await page.bringToFront();
    await page.locator('.tree-row[data-path$="/typing.ts"]').dblclick();
    // A file this large shows its start read-only first: typing waits for the whole text.
    await page
      .locator(
        '.code-view[data-path$="/typing.ts"] .cm-content[contenteditable="true"]',
      )
      .waitFor();
    await page.locator(".code-view .cm-content").click();
    await page.keyboard.press("Control+End");
    // The editor finishes highlighting the whole file in idle slices after it opens (slices
    // of up to 100 ms while the page is never idle); typing is measured once that is done,
    // as a reader who opens a file and then edits it would meet it.
    await settle(page);
    const typeAndMeasure = async (target) => {
      await recordLongTasks(target);
      const perKey = [];
      for (const ch of KEYS) {
        const t0 = await target.evaluate(() => performance.now());
        await target.keyboard.type(ch);
        perKey.push(
          await target.evaluate(
            (start) =>
              new Promise((r) =>
                requestAnimationFrame(() => r(performance.now() - start)),
              ),
            t0,
          ),
        );
      }
      return { perKey, longest: Math.max(0, ...(await takeLongTasks(target))) };
    };
    const oursTyping = await typeAndMeasure(page);
    const typed = await page.evaluate(
      (keys) =>
        [...document.querySelectorAll(".code-view .cm-line")].some((l) =>
          l.textContent.includes(keys.trim()),
        ),
      KEYS,
    );
    if (!typed) throw new Error("the typed keys did not reach the editor");

    await peer.bringToFront();
    await peer.setContent(
      '<textarea id="t" style="width:100%;height:95vh;font:13px monospace"></textarea>',
    );
    await peer.evaluate((text) => {
      const t = document.getElementById("t");
      t.value = text;
      t.focus();
      t.setSelectionRange(text.length, text.length);
    }, typing);
    const peerTyping = await typeAndMeasure(peer);
    console.log(
      `type into ${TYPING_LINES} lines: median key to frame ${fmt(median(oursTyping.perKey))}, longest task ${fmt(oursTyping.longest)}  peer (textarea) ${fmt(median(peerTyping.perKey))}, longest task ${fmt(peerTyping.longest)}  ratio ${(median(oursTyping.perKey) / median(peerTyping.perKey)).toFixed(2)}`,
    );
    if (page.pageErrors.length)
      console.log("page errors:", page.pageErrors.map(String));
  } finally {
    server.closeAllConnections();
    server.close();
    await browser.close();
    await host.stop();
    await rm(folders.temp, { recursive: true, force: true });
    await rm(temp, { recursive: true, force: true });
  }
}

await main();
