// Headless Chromium driven over its DevTools pipe with only the domains a benchmark needs.
//
// The browser driver the test suites use (Playwright) enables the DevTools network domain on
// every page it drives, and with it Chromium keeps a copy of every response body and decodes it
// into text on the page's main thread when the response ends: a task of 60-75 ms for a 5 MiB
// file that the page itself never runs. Pages opened here have no network domain, so the page's
// long tasks are its own. The calls mirror the few of Playwright's the reader benchmark uses.

import { spawn } from "node:child_process";
import { mkdtemp } from "node:fs/promises";
import path from "node:path";
import { CHROMIUM, CHROMIUM_ARGS } from "../ui/e2e/harness.mjs";

/** The window the test suites' pages have. */
const VIEWPORT = { width: 1200, height: 780 };
/**
 * The switches the suites' driver starts Chromium with that bear on timing and layout: no
 * throttling of pages in the background, no held first paint, no scrollbars in headless mode.
 */
const DRIVER_SWITCHES = [
  "--disable-field-trial-config",
  "--disable-background-timer-throttling",
  "--disable-backgrounding-occluded-windows",
  "--disable-renderer-backgrounding",
  "--disable-back-forward-cache",
  "--disable-ipc-flooding-protection",
  "--disable-hang-monitor",
  "--disable-dev-shm-usage",
  "--disable-extensions",
  "--allow-pre-commit-input",
  "--force-color-profile=srgb",
  "--disable-features=PaintHolding,DestroyProfileOnBrowserClose,HttpsUpgrades,MediaRouter,OptimizationHints",
  "--hide-scrollbars",
  "--mute-audio",
  "--blink-settings=primaryHoverType=2,availableHoverTypes=2,primaryPointerType=4,availablePointerTypes=4",
];
/** A wait for the page (a selector, a condition) gives up after this long. */
const WAIT_LIMIT_MS = 30_000;

/** Keys by the names Playwright gives them: DOM key, DOM code, Windows key code. */
const KEYS = {
  End: ["End", "End", 35],
  Control: ["Control", "ControlLeft", 17],
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Starts Chromium with a fresh profile under `parent`.
 * @param {string} parent
 */
export async function launchCdpBrowser(parent) {
  const profile = await mkdtemp(path.join(parent, "cdp-profile-"));
  const child = spawn(
    CHROMIUM,
    [
      ...CHROMIUM_ARGS,
      ...DRIVER_SWITCHES,
      "--remote-debugging-pipe",
      `--user-data-dir=${profile}`,
      `--window-size=${VIEWPORT.width},${VIEWPORT.height}`,
      "--lang=en-US",
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const toBrowser = /** @type {import("node:stream").Writable} */ (
    child.stdio[3]
  );
  const fromBrowser = /** @type {import("node:stream").Readable} */ (
    child.stdio[4]
  );
  let nextId = 0;
  /** @type {Map<number, { resolve: (v: any) => void, reject: (e: Error) => void }>} */
  const waiting = new Map();
  /** @type {Map<string, (method: string, params: any) => void>} */
  const listeners = new Map();
  let buffered = "";
  fromBrowser.setEncoding("utf8");
  fromBrowser.on("data", (chunk) => {
    buffered += chunk;
    for (let end; (end = buffered.indexOf("\0")) >= 0;) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      if (message.id !== undefined) {
        const w = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error)
          w?.reject(new Error(`${message.error.message} (${message.id})`));
        else w?.resolve(message.result);
      } else if (message.sessionId) {
        listeners.get(message.sessionId)?.(message.method, message.params);
      }
    }
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  /** @returns {Promise<any>} */
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      const id = ++nextId;
      waiting.set(id, { resolve, reject });
      toBrowser.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });

  return {
    /** A new tab, driven without the network domain. */
    async newPage() {
      const { targetId } = await send("Target.createTarget", {
        url: "about:blank",
      });
      const { sessionId } = await send("Target.attachToTarget", {
        targetId,
        flatten: true,
      });
      const page = new CdpPage((method, params) =>
        send(method, params, sessionId),
      );
      listeners.set(sessionId, (method, params) =>
        page.onEvent(method, params),
      );
      await page.init();
      return page;
    },
    async close() {
      await send("Browser.close").catch(() => {});
      await Promise.race([exited, sleep(5000)]);
      child.kill("SIGKILL");
    },
  };
}

/** A tab: page script, mouse and keyboard, the way Playwright's page offers them. */
class CdpPage {
  /** @param {(method: string, params?: any) => Promise<any>} send */
  constructor(send) {
    this.send = send;
    /** @type {Error[]} */
    this.pageErrors = [];
    /** @type {Map<string, (params: any) => void>} */
    this.handlers = new Map();
    this.mouseAt = { x: 0, y: 0 };
    this.mouse = {
      move: async (x, y) => {
        this.mouseAt = { x, y };
        await this.send("Input.dispatchMouseEvent", {
          type: "mouseMoved",
          x,
          y,
        });
      },
      wheel: (deltaX, deltaY) =>
        this.send("Input.dispatchMouseEvent", {
          type: "mouseWheel",
          ...this.mouseAt,
          deltaX,
          deltaY,
        }),
    };
    this.keyboard = {
      press: (keys) => this.press(keys),
      type: async (text) => {
        for (const ch of text) {
          const code =
            ch === " "
              ? "Space"
              : /[a-z]/i.test(ch)
                ? `Key${ch.toUpperCase()}`
                : "";
          const base = { key: ch, code, text: ch, unmodifiedText: ch };
          await this.send("Input.dispatchKeyEvent", {
            type: "keyDown",
            ...base,
          });
          await this.send("Input.dispatchKeyEvent", {
            type: "keyUp",
            key: ch,
            code,
          });
        }
      },
    };
  }

  async init() {
    await this.send("Runtime.enable");
    // Every tab counts as focused, as under the suites' driver: one in the background still
    // runs its timers and keeps its editor's focus.
    await this.send("Emulation.setFocusEmulationEnabled", { enabled: true });
    await this.send("Emulation.setDeviceMetricsOverride", {
      ...VIEWPORT,
      deviceScaleFactor: 1,
      mobile: false,
    });
    await this.send("Emulation.setEmulatedMedia", {
      features: [{ name: "prefers-color-scheme", value: "light" }],
    });
  }

  onEvent(method, params) {
    this.handlers.get(method)?.(params);
    if (method === "Runtime.exceptionThrown") {
      const d = params.exceptionDetails;
      this.pageErrors.push(new Error(d.exception?.description ?? d.text));
    }
  }

  /** Calls `handler` with each DevTools event `method` of this tab (one handler a method). */
  on(method, handler) {
    this.handlers.set(method, handler);
  }

  /** Navigates and returns once the new document is committed. */
  async goto(url) {
    const { errorText } = await this.send("Page.navigate", { url });
    if (errorText) throw new Error(`${url}: ${errorText}`);
  }

  async setContent(html) {
    const { frameTree } = await this.send("Page.getFrameTree");
    await this.send("Page.setDocumentContent", {
      frameId: frameTree.frame.id,
      html,
    });
  }

  bringToFront() {
    return this.send("Page.bringToFront");
  }

  waitForTimeout(ms) {
    return sleep(ms);
  }

  /** Runs `fn(arg)` in the page and answers its (awaited) value. */
  async evaluate(fn, arg) {
    const { result, exceptionDetails } = await this.send("Runtime.evaluate", {
      expression: `(${fn})(${arg === undefined ? "" : JSON.stringify(arg)})`,
      awaitPromise: true,
      returnByValue: true,
      userGesture: true,
    });
    if (exceptionDetails)
      throw new Error(
        exceptionDetails.exception?.description ?? exceptionDetails.text,
      );
    if (result.unserializableValue !== undefined)
      return Number(result.unserializableValue);
    return result.value;
  }

  /** Waits, a frame at a time in the page, until `fn(arg)` is true. */
  async waitForFunction(fn, arg, { timeout = WAIT_LIMIT_MS } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      // A document just navigated to may not have its script context yet: ask again.
      const done = await this.waitOnce(fn, arg, end - Date.now()).catch(
        (error) => {
          if (
            Date.now() > end ||
            !/context|navigat|destroyed/i.test(String(error))
          )
            throw error;
          return null;
        },
      );
      if (done) return;
      if (done === false)
        throw new Error(`waited ${timeout} ms for ${String(fn).slice(0, 80)}`);
      await sleep(20);
    }
  }

  async waitOnce(fn, arg, timeout) {
    return this.evaluate(
      `async ([arg, limit]) => {
        const end = performance.now() + limit;
        while (!(await (${fn})(arg))) {
          if (performance.now() > end) return false;
          await new Promise((r) => requestAnimationFrame(r));
        }
        return true;
      }`,
      [arg, timeout],
    );
  }

  /** The first element matching a CSS selector, once there is one. */
  locator(selector) {
    const box = async () => {
      await this.waitForFunction(
        (s) => document.querySelector(s) !== null,
        selector,
      );
      return this.evaluate((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      }, selector);
    };
    const click = async (clickCount) => {
      // Once the element stands still (the same box two frames running), as the suites'
      // driver waits for: an editor's content grows while a large file's rest joins it.
      await this.waitForFunction(async (s) => {
        const box = () => {
          const r = document.querySelector(s)?.getBoundingClientRect();
          return r ? `${r.x},${r.y},${r.width},${r.height}` : null;
        };
        const before = box();
        await new Promise((r) => requestAnimationFrame(r));
        return before !== null && before === box();
      }, selector);
      // The middle of the element's part in the window (an editor's content is taller).
      const at = await this.evaluate((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        const top = Math.max(r.top, 0);
        const bottom = Math.min(r.bottom, innerHeight);
        const left = Math.max(r.left, 0);
        const right = Math.min(r.right, innerWidth);
        return { x: (left + right) / 2, y: (top + bottom) / 2 };
      }, selector);
      await this.mouse.move(at.x, at.y);
      for (let n = 1; n <= clickCount; n++) {
        const at = { ...this.mouseAt, button: "left", clickCount: n };
        await this.send("Input.dispatchMouseEvent", {
          type: "mousePressed",
          ...at,
        });
        await this.send("Input.dispatchMouseEvent", {
          type: "mouseReleased",
          ...at,
        });
      }
    };
    const locator = {
      first: () => locator,
      waitFor: () => box().then(() => {}),
      boundingBox: box,
      click: () => click(1),
      dblclick: () => click(2),
    };
    return locator;
  }

  /** "Control+End" and the like: the modifiers held around the last key. */
  async press(keys) {
    const names = keys.split("+");
    const last = names.pop();
    const modifiers = names.includes("Control") ? 2 : 0;
    const [key, code, keyCode] = KEYS[last] ?? [
      last,
      `Key${last.toUpperCase()}`,
      last.toUpperCase().charCodeAt(0),
    ];
    const held = names.map((n) => KEYS[n]);
    for (const [k, c, v] of held)
      await this.send("Input.dispatchKeyEvent", {
        type: "rawKeyDown",
        key: k,
        code: c,
        windowsVirtualKeyCode: v,
        modifiers,
      });
    const event = { key, code, windowsVirtualKeyCode: keyCode, modifiers };
    await this.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...event });
    await this.send("Input.dispatchKeyEvent", { type: "keyUp", ...event });
    for (const [k, c, v] of held.reverse())
      await this.send("Input.dispatchKeyEvent", {
        type: "keyUp",
        key: k,
        code: c,
        windowsVirtualKeyCode: v,
      });
  }
}
