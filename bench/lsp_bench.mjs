// Code intelligence on the real host in browser mode, with clangd warm on a real C++ project
// (a copy of this repository's host/ sources), in headless Chromium:
//
//   1. Ctrl+click on a call whose definition is in another file: time from the click to the
//      target file painted with the caret on the definition, next to clangd answering the same
//      textDocument/definition request over its own standard input and output;
//      Next to it, as the floor of that jump, Alt+Right to the same place after coming back:
//      the same switch of file and paint without asking any server;
//   2. hover: time from the pointer coming to rest to the tooltip painted, minus the 420 ms
//      rest time, next to clangd answering textDocument/hover directly;
//   3. typing into a file with diagnostics shown: per key, the longest of the key to its next
//      painted frame and any task started before the next key (the last one's time runs on
//      while the diagnostics come back), next to the same keys typed with diagnostics hidden.
//
// Usage (after scripts/build.sh, so that the host embeds the current page):
//   node bench/lsp_bench.mjs [--runs N]
// Prints one line per measure with median and worst, and the ratio of the worst to the peer's
// median (lower is better). Goals: definition painted under 150 ms; hover under 420 + 50 ms;
// no task over 50 ms while typing.

import { spawn } from "node:child_process";
import { cp, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { startSession } from "../ui/e2e/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const rpc = await import(
  pathToFileURL(
    path.join(here, "../ui/node_modules/vscode-jsonrpc/lib/node/main.js"),
  ).href
);

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) || fallback : fallback;
};
const runs = arg("--runs", 7);
const HOVER_REST_MS = 420;
const KEYS = "int typed = 1; ";

// The call Ctrl+clicked and hovered: in the source file, defined in another file.
const SOURCE = "host/core/app/actions_lsp.cpp";
const CALL_LINE =
  '        const std::string root = stringField(req.params, "rootPath");';
const CALL_WORD = "stringField";

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const worst = (xs) => Math.max(...xs);

/** clangd on the project, spoken to directly: the peer for the request times. */
async function directClangd(project, file, line, character) {
  const child = spawn("clangd", ["--background-index", "--log=error"], {
    cwd: project,
  });
  const conn = rpc.createMessageConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin),
  );
  conn.onRequest(() => null);
  conn.listen();
  const rootUri = pathToFileURL(project).href;
  await conn.sendRequest("initialize", {
    processId: null,
    rootUri,
    capabilities: {},
  });
  conn.sendNotification("initialized", {});
  const uri = pathToFileURL(path.join(project, file)).href;
  const text = await readFile(path.join(project, file), "utf8");
  conn.sendNotification("textDocument/didOpen", {
    textDocument: { uri, languageId: "cpp", version: 0, text },
  });
  const params = { textDocument: { uri }, position: { line, character } };
  const timed = async (method) => {
    const out = [];
    await conn.sendRequest(method, params); // warm
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      await conn.sendRequest(method, params);
      out.push(performance.now() - start);
    }
    return out;
  };
  const definition = await timed("textDocument/definition");
  const hover = await timed("textDocument/hover");
  conn.dispose();
  child.kill();
  return { definition, hover };
}

/** The screen point in the middle of a word on a line of the shown editor. */
const pointOf = (page, lineText, word) =>
  page.locator(".code-view .cm-content").evaluate(
    (el, [lineText, word]) => {
      const line = [...el.querySelectorAll(".cm-line")].find(
        (l) => l.textContent === lineText,
      );
      if (!line) throw new Error(`no line ${lineText}`);
      const range = document.createRange();
      const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      let offset = line.textContent.indexOf(word);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (offset < n.textContent.length) {
          range.setStart(n, offset);
          range.setEnd(n, offset + 2);
          const r = range.getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        }
        offset -= n.textContent.length;
      }
      throw new Error(`no ${word}`);
    },
    [lineText, word],
  );

async function openFile(page, rel) {
  await page.evaluate((rel) => {
    const row = [...document.querySelectorAll(".tree-row")].find((r) =>
      r.dataset.path.endsWith(`/${rel}`),
    );
    row.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
  }, rel);
  await page
    .locator(
      `.code-view[data-path$="/${rel}"] .cm-editor[data-language-server]`,
    )
    .waitFor({
      timeout: 60_000,
    });
}

/** Ctrl+click at a point: ms until another file is shown, painted, with the caret placed. */
const timeCtrlClick = (page, at, fromPath) =>
  page.evaluate(
    async ([x, y, from]) => {
      const target = document.elementFromPoint(x, y);
      const start = performance.now();
      const opts = {
        bubbles: true,
        cancelable: true,
        clientX: x,
        clientY: y,
        ctrlKey: true,
      };
      target.dispatchEvent(new MouseEvent("mousedown", { ...opts, button: 0 }));
      target.dispatchEvent(new MouseEvent("mouseup", { ...opts, button: 0 }));
      return window.__untilShownAway(start, from);
    },
    [at.x, at.y, fromPath],
  );

/**
 * Alt+Right after coming back: ms until the same target is shown, painted, with the caret
 * placed. The same switch of file and paint without asking any server: the floor of the jump.
 */
const timeForward = (page, fromPath) =>
  page.evaluate(async (from) => {
    const start = performance.now();
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent("keydown", {
        key: "ArrowRight",
        code: "ArrowRight",
        altKey: true,
        bubbles: true,
        cancelable: true,
      }),
    );
    return window.__untilShownAway(start, from);
  }, fromPath);

/** In the page: waits for a file other than `from` painted with its caret; ms since start. */
const installUntilShownAway = (page) =>
  page.evaluate(() => {
    window.__untilShownAway = async (start, from) => {
      for (;;) {
        await new Promise((r) => requestAnimationFrame(r));
        const view = document.querySelector(".code-view");
        const caret = view?.querySelector(".cm-activeLine, .cm-cursor");
        if (view && !view.dataset.path.endsWith(from) && caret) break;
        if (performance.now() - start > 20_000) throw new Error("no jump");
      }
      await new Promise((r) => requestAnimationFrame(r));
      return performance.now() - start;
    };
  });

/**
 * Rests the pointer on a point: ms until the hover tooltip is painted, or null when none came
 * within the limit (a server still busy with its first parse lets the request time out).
 */
async function timeHover(page, at, limit = 20_000) {
  await page.mouse.move(at.x, at.y + 80);
  await page.waitForTimeout(300);
  const shown = page.evaluate(
    (limit) =>
      new Promise((resolve) => {
        const start = performance.now();
        const check = () => {
          if (document.querySelector(".cm-lsp-hover-tooltip")) {
            requestAnimationFrame(() =>
              resolve(performance.now() - window.__restAt),
            );
          } else if (performance.now() - start > limit) resolve(null);
          else requestAnimationFrame(check);
        };
        check();
      }),
    limit,
  );
  await page.evaluate(() => (window.__restAt = performance.now()));
  await page.mouse.move(at.x, at.y);
  return shown;
}

/**
 * Types the keys one by one, as a person does, and gives per key the longest of: the time from
 * the key's event to the next painted frame, the slowest of its events as the browser timed
 * them to their paint (events over 16 ms), and the longest task that started before the next key
 * (the last key's time runs on while the server's diagnostics come back and are drawn).
 */
async function typeAndMeasure(page) {
  await page.evaluate(() => {
    const w = /** @type {any} */ (window);
    w.__keys = [];
    w.__events = [];
    w.__tasks = [];
    if (!w.__keyTimer) {
      w.__keyTimer = (/** @type {KeyboardEvent} */ e) => {
        const key = { at: e.timeStamp, painted: Infinity };
        w.__keys.push(key);
        // A task queued from the frame's callback runs once that frame has been drawn.
        requestAnimationFrame(() =>
          setTimeout(() => (key.painted = performance.now() - key.at)),
        );
      };
      window.addEventListener("keydown", w.__keyTimer, true);
      new PerformanceObserver((l) => {
        for (const e of l.getEntries())
          w.__tasks.push([e.startTime, e.duration]);
      }).observe({ type: "longtask" });
      new PerformanceObserver((l) => {
        for (const e of l.getEntries())
          w.__events.push([e.startTime, e.duration]);
      }).observe({ type: "event", durationThreshold: 16 });
    }
  });
  for (const ch of KEYS) {
    await page.keyboard.type(ch);
    await page.waitForTimeout(60);
  }
  await page.waitForTimeout(800);
  return page.evaluate(() => {
    const w = /** @type {any} */ (window);
    const keys = w.__keys;
    return keys.map((/** @type {any} */ k, /** @type {number} */ i) => {
      const end = i + 1 < keys.length ? keys[i + 1].at : Infinity;
      const within = (/** @type {number[]} */ [start]) =>
        start >= k.at && start < end;
      const longest = (/** @type {number[][]} */ list) =>
        Math.max(0, ...list.filter(within).map(([, d]) => d));
      return Math.max(k.painted, longest(w.__events), longest(w.__tasks));
    });
  });
}

async function main() {
  const temp = await mkdtemp(path.join(tmpdir(), "vantle-lsp-bench-"));
  const project = path.join(temp, "vantle-host");
  await cp(path.join(here, "../host"), path.join(project, "host"), {
    recursive: true,
  });
  await writeFile(
    path.join(project, "compile_flags.txt"),
    ["-std=c++20", "-xc++", `-I${path.join(project, "host")}`].join("\n") +
      "\n",
  );
  const sourceText = await readFile(path.join(project, SOURCE), "utf8");
  const lineIndex = sourceText.split("\n").indexOf(CALL_LINE);
  if (lineIndex < 0) throw new Error(`the call line is no longer in ${SOURCE}`);
  const character = CALL_LINE.indexOf(CALL_WORD) + 2;

  const peer = await directClangd(project, SOURCE, lineIndex, character);
  const session = await startSession({ projectDir: project });
  const { page } = session;
  const rows = [];
  try {
    await page.locator(".project-tree .tree-row").first().waitFor();
    // Opening the tree down to the file.
    for (const dir of ["host", "host/core", "host/core/app"]) {
      await page.locator(`.tree-row[data-path="${project}/${dir}"]`).click();
    }
    await openFile(page, SOURCE);
    // Warm: one answered hover and one jump before measuring.
    const at = await pointOf(page, CALL_LINE, CALL_WORD);
    for (let i = 0; i < 10 && (await timeHover(page, at)) === null; i++) {
      await page.mouse.move(5, 5);
    }
    await page.mouse.move(5, 5);

    await installUntilShownAway(page);
    const back = async () => {
      await page.keyboard.press("Alt+ArrowLeft");
      await page.locator(`.code-view[data-path$="/${SOURCE}"]`).waitFor();
      await page.waitForTimeout(300);
    };
    const jumps = [];
    const forwards = [];
    for (let i = 0; i < runs + 1; i++) {
      const p = await pointOf(page, CALL_LINE, CALL_WORD);
      const ms = await timeCtrlClick(page, p, SOURCE);
      await back();
      const floor = await timeForward(page, SOURCE);
      await back();
      if (i > 0) jumps.push(ms);
      if (i > 0) forwards.push(floor);
    }
    rows.push([
      "Ctrl+click to the definition, painted",
      jumps,
      peer.definition,
      150,
    ]);
    rows.push([
      "floor: Alt+Right to the same place, no server asked",
      forwards,
      peer.definition,
      null,
    ]);

    const hovers = [];
    for (let i = 0; i < runs; i++) {
      const p = await pointOf(page, CALL_LINE, CALL_WORD);
      const ms = await timeHover(page, p);
      if (ms === null) throw new Error("no hover tooltip");
      hovers.push(ms - HOVER_REST_MS);
      await page.mouse.move(5, 5);
      await page.waitForTimeout(300);
    }
    rows.push([
      "hover painted after the rest (minus 420 ms)",
      hovers,
      peer.hover,
      50,
    ]);

    await page.locator(".code-view .cm-content").click();
    await page.keyboard.press("Control+End");
    const hidden = await typeAndMeasure(page);
    await page.keyboard.press("Control+Shift+M");
    await page.waitForTimeout(2000);
    const shown = await typeAndMeasure(page);
    rows.push([
      "key to paint and longest task per key, diagnostics shown",
      shown,
      hidden,
      50,
    ]);
  } finally {
    await session.stop();
    await rm(temp, { recursive: true, force: true });
  }

  console.log(
    `runs ${runs}; ms as median / worst; ratio = worst / peer median`,
  );
  for (const [name, ours, theirs, goal] of rows) {
    const ratio = worst(ours) / Math.max(1, median(theirs));
    console.log(
      `${name}: ${median(ours).toFixed(1)} / ${worst(ours).toFixed(1)}` +
        ` | peer ${median(theirs).toFixed(1)} | ratio ${ratio.toFixed(2)} | ` +
        (goal === null
          ? "no goal"
          : `goal < ${goal} ${worst(ours) < goal ? "met" : "MISSED"}`),
    );
  }
}

await main();
