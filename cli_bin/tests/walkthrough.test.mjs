import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { makeTempDir, writeFiles } from "./helpers.mjs";
import { MSG, truncateEllipsis } from "../viewer-walkthrough-values.mjs";
import {
  compileWalkthroughSteps,
  formatWalkthroughSummary,
  normalizeStepToneValue,
} from "../viewer-walkthrough-compile.mjs";
import { deliverToDevServerIfConfigured, runWalkthroughTool } from "../viewer-walkthrough.mjs";

let root;

// forty numbered lines, with a few recognisable ones
const mainLines = Array.from({ length: 40 }, (_, i) => `line ${i + 1}`);
mainLines[1] = "if (IS_WIN) {";
mainLines[3] = "} else {";
mainLines[6] = "done();";
mainLines[11] = "  if (x) { return; }";
mainLines[21] = "target();";
mainLines[24] = "dup();";
mainLines[27] = "dup();";

before(() => {
  root = makeTempDir("vantle-wt-");
  writeFiles(root, {
    "src/main.c": mainLines.join("\n") + "\n",
    "src/crlf.c": "one\r\ntwo()\r\nthree\r\n",
  });
});

/** @type {(startLine: unknown, endLine: unknown, extra?: Record<string, any>) => Record<string, any>} */
const step = (startLine, endLine, extra = {}) => ({
  file: "src/main.c",
  startLine,
  endLine,
  explanation: "note",
  ...extra,
});

function sixStepFork() {
  return [
    step(1, 1, { explanation: "  start  " }),
    step(2, 6, {
      branches: [
        { label: "macOS", match: "else", steps: [step(4, 5)] },
        {
          label: "Windows",
          match: "if (IS_WIN)",
          steps: [step(2, 3), step(3, 3, { title: "Win tail" })],
        },
      ],
    }),
    step(7, 7, { tone: "Bug" }),
  ];
}

describe("inline routes", () => {
  test("three top-level steps with a fork of one and two steps give six linked steps", () => {
    const r = compileWalkthroughSteps(root, sixStepFork());
    assert.deepEqual(
      r.steps.map((s) => s.id),
      ["_s1", "_s2", "_s2_b1_s1", "_s2_b2_s1", "_s2_b2_s2", "_s3"],
    );
    assert.deepEqual(r.steps[1].branches, [
      { label: "macOS", targetId: "_s2_b1_s1", line: 4, match: "else" },
      { label: "Windows", targetId: "_s2_b2_s1", line: 2, match: "if (IS_WIN)" },
    ]);
    assert.equal(r.steps[2].nextId, "_s3");
    assert.equal("nextId" in r.steps[3], false);
    assert.equal(r.steps[4].nextId, "_s3");
    assert.equal("nextId" in r.steps[5], false);
    assert.equal(r.steps[0].explanation, "start");
    assert.equal(r.isGraph, true);
    assert.equal(r.forkCount, 1);
    assert.equal(r.inDegree[5], 2);
    assert.deepEqual(r.warnings, []);
    assert.deepEqual(r.autoFixes, []);

    const tour = { id: "tour_1_abcde", title: "Fork", createdAt: 1, steps: r.steps };
    assert.equal(
      formatWalkthroughSummary("Fork", root, tour, r, r.autoFixes, r.warnings),
      [
        `Walkthrough "Fork" (6 steps · 1 fork) is now open in Vantle [${root}]:`,
        "  1. [explain] src/main.c:1-1",
        '  2. [explain] src/main.c:2-6  ⑂ 1 "macOS" @L4 | 2 "Windows" @L2',
        "  3.   (1) [explain] src/main.c:4-5",
        "  4.   (2) [explain] src/main.c:2-3",
        "  5.   (2) [explain] src/main.c:3-3  Win tail",
        "  6. [issue] src/main.c:7-7  ⇢ merge",
        `Saved to ${path.join(root, ".viewer", "tours", "tour_1_abcde.json")}.`,
      ].join("\n"),
    );
  });

  test("a route marked as ending does not reach the merge step", () => {
    const steps = sixStepFork();
    steps[1].branches[0].ends = true;
    const r = compileWalkthroughSteps(root, steps);
    assert.equal(r.steps[2].nextId, null);
    assert.equal(r.inDegree[5], 1);
    const text = formatWalkthroughSummary("t", root, { id: "x", steps: r.steps }, r);
    assert.doesNotMatch(text, /merge/);
  });

  test("routes of a fork that is the last top-level step end there", () => {
    const r = compileWalkthroughSteps(root, sixStepFork().slice(0, 2));
    assert.equal(r.steps[2].nextId, null);
    assert.equal(r.steps[4].nextId, null);
  });

  test("nesting, targetId beside steps and empty routes are reported", () => {
    const deep = step(1, 1, {
      branches: [
        { label: "x", steps: [step(1, 1)] },
        { label: "y", steps: [step(2, 2)] },
      ],
    });
    const mid = step(1, 1, {
      branches: [
        { label: "a", steps: [deep] },
        { label: "b", steps: [step(3, 3)] },
      ],
    });
    const top = step(1, 1, {
      branches: [
        { label: "p", steps: [mid], targetId: "zzz" },
        { label: "q", steps: [] },
      ],
    });
    const r = compileWalkthroughSteps(root, [top, step(9, 9)]);
    assert.ok(r.warnings.includes(MSG.W1("s1_b1_s1_b1_s1")), r.warnings.join("\n"));
    assert.ok(r.warnings.includes("s1 branch 1: both steps and targetId given; using steps."));
    assert.ok(r.warnings.includes("s1 branch 2: steps array is empty."));
  });

  test("seven levels of nesting keep every route with unique, valid ids", () => {
    /** @param {number} depth */
    const nest = (depth) =>
      depth === 0
        ? step(1, 1)
        : step(1, 1, {
            branches: [
              { label: "deeper", steps: [nest(depth - 1)] },
              { label: "leaf", steps: [step(2, 2)] },
            ],
          });
    const r = compileWalkthroughSteps(root, [nest(7), step(9, 9)]);
    const ids = r.steps.map((s) => s.id).filter((id) => id !== undefined);
    assert.equal(new Set(ids).size, ids.length, ids.join("\n"));
    for (const id of ids) assert.match(id, /^[A-Za-z0-9_-]{1,40}$/);
    const forks = r.steps.filter((s) => s.branches);
    assert.equal(forks.length, 7);
    for (const fork of forks) assert.equal(fork.branches.length, 2);
    assert.equal(r.forkCount, 7);
    assert.deepEqual(
      r.warnings.filter((w) => !w.includes("nested deeper")),
      [],
    );
    // Every route reaches the merge, the last top-level step.
    const last = r.steps.length - 1;
    assert.equal(r.inDegree[last], 8);
  });

  test("thousands of forks are compiled with their routes told apart", () => {
    const forks = 3000;
    const input = [];
    for (let i = 0; i < forks; i++) {
      input.push(
        step(1, 1, {
          branches: [
            { label: "one", steps: [step(2, 2), step(3, 3)] },
            { label: "two", steps: [step(4, 4)] },
          ],
        }),
      );
    }
    input.push(step(9, 9));
    const r = compileWalkthroughSteps(root, input);
    assert.equal(r.steps.length, forks * 4 + 1);
    assert.equal(r.forkCount, forks);
    assert.deepEqual(
      r.routeOf.slice(0, 5).map((x) => x && [x.fork, x.route]),
      [null, [0, 1], [0, 1], [0, 2], null],
    );
    assert.deepEqual(r.routeOf.at(-2) && [r.routeOf.at(-2).fork, r.routeOf.at(-2).route], [
      forks * 4 - 4,
      2,
    ]);
    assert.equal(r.inDegree[4], 2);
  });
});

describe("branch anchors", () => {
  const fork = (startLine, endLine, branches) => [
    step(startLine, endLine, { branches }),
    step(30, 30),
    step(31, 31),
  ];
  const withTargets = (branches) => branches.map((b, i) => ({ targetId: `s${i + 2}`, ...b }));

  test("a match inside the range sets the line and keeps the range", () => {
    const r = compileWalkthroughSteps(
      root,
      fork(20, 24, withTargets([{ label: "a", match: "target()" }, { label: "b" }])),
    );
    assert.deepEqual(r.steps[0].branches[0], {
      label: "a",
      targetId: "s2",
      line: 22,
      match: "target()",
    });
    assert.equal(r.steps[0].endLine, 24);
    assert.deepEqual(r.autoFixes, []);
  });

  test("a match two lines below the range widens it and reports the fix", () => {
    const r = compileWalkthroughSteps(
      root,
      fork(15, 20, withTargets([{ label: "a", match: "target();" }, { label: "b" }])),
    );
    assert.equal(r.steps[0].endLine, 22);
    assert.equal(r.steps[0].branches[0].line, 22);
    assert.deepEqual(r.autoFixes, [
      'Step 1: range expanded L15–20 → L15–22 so branch 1 match "target();" (L22) is inside.',
    ]);
  });

  test("a match eleven lines away without a line is not found", () => {
    const r = compileWalkthroughSteps(
      root,
      fork(1, 11, withTargets([{ label: "a", match: "target();" }, { label: "b" }])),
    );
    assert.deepEqual(r.steps[0].branches[0], { label: "a", targetId: "s2" });
    assert.ok(
      r.warnings.includes(
        'Step 1 branch 1: match "target();" not found near L1–11; shown in the bottom signpost only.',
      ),
    );
  });

  test("an explicit line inside the range is kept when the match is not found", () => {
    const r = compileWalkthroughSteps(
      root,
      fork(1, 11, withTargets([{ label: "a", match: "nowhere", line: 5 }, { label: "b" }])),
    );
    assert.deepEqual(r.steps[0].branches[0], { label: "a", targetId: "s2", line: 5 });
    assert.deepEqual(r.autoFixes, [
      'Step 1 branch 1: match "nowhere" not found near L1–11; kept explicit line L5.',
    ]);
  });

  test("spacing differences still match and keep the line text", () => {
    const r = compileWalkthroughSteps(
      root,
      fork(10, 13, withTargets([{ label: "a", match: "if(x){return;}" }, { label: "b" }])),
    );
    assert.equal(r.steps[0].branches[0].line, 12);
    assert.equal(r.steps[0].branches[0].match, "if (x) { return; }");
  });

  test("of two occurrences the one nearest the given line wins", () => {
    const r = compileWalkthroughSteps(
      root,
      fork(
        24,
        29,
        withTargets([{ label: "a", match: "dup();", line: 27, endLine: 1 }, { label: "b" }]),
      ),
    );
    assert.equal(r.steps[0].branches[0].line, 28);
    assert.equal(r.steps[0].branches[0].endLine, 28);
  });

  test("a multi-line match is cut to its first line", () => {
    const r = compileWalkthroughSteps(
      root,
      fork(20, 24, withTargets([{ label: "a", match: "target();\nmore" }, { label: "b" }])),
    );
    assert.equal(r.steps[0].branches[0].line, 22);
    assert.ok(
      r.warnings.includes('Step 1 branch 1: multiline match truncated to first line "target();".'),
    );
  });

  test("an unreadable file drops the anchors but keeps the step", () => {
    const steps = fork(
      1,
      2,
      withTargets([
        { label: "a", match: "x" },
        { label: "b", match: "y", line: 2 },
      ]),
    );
    steps[0].file = "missing.c";
    const r = compileWalkthroughSteps(root, steps);
    assert.ok(
      r.warnings.includes('Step 1: could not read "missing.c" to locate branch match anchors.'),
    );
    assert.deepEqual(r.steps[0].branches, [
      { label: "a", targetId: "s2" },
      { label: "b", targetId: "s3", line: 2, match: "y" },
    ]);
  });

  test("CRLF files are matched line by line", () => {
    const steps = [
      {
        file: "src/crlf.c",
        startLine: 1,
        endLine: 3,
        explanation: "e",
        branches: [
          { label: "a", match: "two()", targetId: "s2" },
          { label: "b", targetId: "s3" },
        ],
      },
      step(1, 1),
      step(2, 2),
    ];
    const r = compileWalkthroughSteps(root, steps);
    assert.equal(r.steps[0].branches[0].line, 2);
  });

  test("an explicit anchor line outside the range is ignored", () => {
    const r = compileWalkthroughSteps(
      root,
      fork(
        1,
        3,
        withTargets([
          { label: "a", line: 9 },
          { label: "b", line: 2, endLine: 99 },
        ]),
      ),
    );
    assert.deepEqual(r.steps[0].branches[0], { label: "a", targetId: "s2" });
    assert.deepEqual(r.steps[0].branches[1], { label: "b", targetId: "s3", line: 2, endLine: 3 });
    assert.ok(
      r.warnings.includes(
        'Step 1 "s1": branch "a" anchor line 9 is outside [1, 3] → anchor ignored.',
      ),
    );
  });
});

describe("base steps", () => {
  test("tones are normalised", () => {
    const table = [
      ["Bug", "issue"],
      ["red", "issue"],
      [" ERROR ", "issue"],
      ["perf", "optimize"],
      ["Warning", "optimize"],
      ["note", "explain"],
      [undefined, "explain"],
      [42, "explain"],
    ];
    for (const [raw, tone] of table) assert.equal(normalizeStepToneValue(raw), tone, String(raw));
  });

  test("lines are coerced to a valid range", () => {
    const table = [
      [0, "abc", 1, 1],
      [12, 5, 12, 12],
      [2.5, 3.5, 3, 4],
      ["7", "9", 7, 9],
      [-4, null, 1, 1],
      [undefined, 0, 1, 1],
      ["Infinity", 3, 1, 3],
    ];
    for (const [startLine, endLine, a, b] of table) {
      const r = compileWalkthroughSteps(root, [{ file: "src/main.c", startLine, endLine }]);
      assert.deepEqual(
        [r.steps[0].startLine, r.steps[0].endLine],
        [a, b],
        `${startLine}, ${endLine}`,
      );
    }
  });

  test("a step without a file fails the compilation", () => {
    assert.throws(() => compileWalkthroughSteps(root, [step(1, 1), { startLine: 1, file: "  " }]), {
      message: "Step 2 is missing 'file'",
    });
  });

  test("files are stored relative to the project, or absolute outside it", () => {
    const outside = path.join(path.dirname(root), "elsewhere.c");
    const r = compileWalkthroughSteps(root, [
      { file: path.join(root, "src", "main.c"), startLine: 1, endLine: 1 },
      { file: outside, startLine: 1, endLine: 1 },
      { file: "./src/../src/main.c", startLine: 1, endLine: 1, title: " T " },
    ]);
    assert.deepEqual(
      r.steps.map((s) => s.file),
      ["src/main.c", outside, "src/main.c"],
    );
    assert.equal(r.steps[2].title, "T");
    assert.equal(r.isGraph, false);
  });

  test("labels and summaries are cut with an ellipsis", () => {
    assert.equal(truncateEllipsis("  short  ", 24), "short");
    assert.equal(truncateEllipsis("x".repeat(30), 24), "x".repeat(23) + "…");
    assert.equal(truncateEllipsis(undefined, 5), "");
    assert.equal(truncateEllipsis("🙂".repeat(24), 24), "🙂".repeat(24));
    assert.equal(truncateEllipsis("a" + "🙂".repeat(30), 24), "a" + "🙂".repeat(22) + "…");
  });

  test("emoji in labels, summaries and matches are never split", () => {
    const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
    const emojiRoot = makeTempDir("vantle-wt-emoji-");
    const code = `x = "${"🚀".repeat(40)}";`;
    writeFiles(emojiRoot, { "e.js": `a();\n${code}\nb();\n` });
    // Each text puts an emoji across the cut when it is cut in UTF-16 units.
    const r = compileWalkthroughSteps(emojiRoot, [
      {
        file: "e.js",
        startLine: 1,
        endLine: 3,
        explanation: "fork",
        branches: [
          {
            label: "x" + "🚀".repeat(30),
            summary: "y" + "🚀".repeat(70),
            match: code,
            steps: [{ file: "e.js", startLine: 1, endLine: 1, explanation: "a" }],
          },
          {
            label: "🚀".repeat(20),
            summary: "🚀",
            line: 3,
            match: "z" + "🚀".repeat(40),
            steps: [{ file: "e.js", startLine: 3, endLine: 3, explanation: "b" }],
          },
        ],
      },
    ]);
    const json = JSON.stringify(r.steps);
    assert.doesNotMatch(json, loneSurrogate);
    const [first, second] = r.steps[0].branches;
    assert.equal(first.label, "x" + "🚀".repeat(22) + "…");
    assert.equal(Array.from(first.label).length, 24);
    assert.equal(Array.from(first.summary).length, 60);
    assert.equal(first.match, Array.from(code).slice(0, 60).join(""));
    assert.equal(second.label, "🚀".repeat(20));
    assert.equal(second.summary, "🚀");
  });
});

describe("step graph", () => {
  const s = (id, extra = {}) => step(1, 1, { id, ...extra });

  test("a duplicate id is renamed and links resolve to the first", () => {
    const r = compileWalkthroughSteps(root, [
      s("start", { nextId: "a" }),
      s("a", { nextId: "end" }),
      s("a"),
      s("end"),
    ]);
    assert.deepEqual(
      r.steps.map((x) => x.id),
      ["start", "a", "a-3", "end"],
    );
    assert.equal(r.steps[0].nextId, "a");
    assert.ok(
      r.warnings.includes(
        'Step 3: duplicate id "a" renamed to "a-3" (references resolve to Step 2).',
      ),
    );
    assert.ok(
      r.warnings.includes(
        'Step 3 "a-3": unreachable from Step 1 → listed under unconnected steps.',
      ),
    );
  });

  test("ids are sanitised or replaced", () => {
    const r = compileWalkthroughSteps(root, [s("a b!"), s("!!!"), s("c")]);
    assert.deepEqual(
      r.steps.map((x) => x.id),
      ["ab", "s2", "c"],
    );
    assert.ok(r.warnings.includes('Step 1: id "a b!" sanitized to "ab".'));
    assert.ok(r.warnings.includes('Step 2: id "!!!" invalid → replaced with "s2".'));
  });

  test("a link back to an earlier step is cut to an end", () => {
    const r = compileWalkthroughSteps(root, [s("a"), s("b"), s("c", { nextId: "a" })]);
    assert.equal(r.steps[2].nextId, null);
    assert.ok(r.warnings.includes('Step 3 "c": cycle back-edge to "a" → step marked as terminal.'));
  });

  test("a branch back to the current path is removed", () => {
    const r = compileWalkthroughSteps(root, [
      s("a"),
      s("b", {
        branches: [
          { label: "loop", targetId: "a" },
          { label: "on", targetId: "c" },
        ],
      }),
      s("c"),
    ]);
    assert.deepEqual(r.steps[1].branches, [{ label: "on", targetId: "c" }]);
    assert.ok(r.warnings.includes('Step 2 "b": cycle back-edge on branch "loop" → "a" removed.'));
  });

  test("a step whose only branch closes a cycle ends instead of falling through", () => {
    const r = compileWalkthroughSteps(root, [
      s("a"),
      s("b", { branches: [{ label: "back", targetId: "a" }] }),
      s("c"),
    ]);
    assert.equal("branches" in r.steps[1], false);
    assert.equal(r.steps[1].nextId, null);
  });

  test("unreachable steps stay in the list with a warning", () => {
    const r = compileWalkthroughSteps(root, [s("a", { nextId: null }), s("b")]);
    assert.equal(r.steps.length, 2);
    assert.equal(r.steps[0].nextId, null);
    assert.ok(
      r.warnings.includes('Step 2 "b": unreachable from Step 1 → listed under unconnected steps.'),
    );
  });

  test("a fork whose targets are all missing continues with the next step", () => {
    const r = compileWalkthroughSteps(root, [
      s("a", {
        branches: [
          { label: "x", targetId: "nope" },
          { label: "y", targetId: "gone" },
        ],
      }),
      s("b"),
    ]);
    assert.equal("branches" in r.steps[0], false);
    assert.equal("nextId" in r.steps[0], false);
    assert.deepEqual(r.warnings, [
      'Step 1 "a": branch targetId "nope" not found → branch removed.',
      'Step 1 "a": branch targetId "gone" not found → branch removed.',
      'Step 1 "a": all branches invalid → falls through sequentially.',
    ]);
  });

  test("self, duplicate and surplus branches are dropped", () => {
    const r = compileWalkthroughSteps(root, [
      s("a", {
        branches: [
          { label: "self", targetId: "a" },
          { label: "b", targetId: "b" },
          { label: "b again", targetId: "b" },
          { targetId: "c", summary: "y".repeat(70) },
          { label: "d", targetId: "d" },
          { label: "e", targetId: "e" },
        ],
      }),
      s("b", { nextId: null }),
      s("c", { nextId: null }),
      s("d", { nextId: null }),
      s("e", { nextId: null }),
    ]);
    assert.deepEqual(r.steps[0].branches, [
      { label: "b", targetId: "b" },
      { label: "c", targetId: "c", summary: "y".repeat(59) + "…" },
      { label: "d", targetId: "d" },
    ]);
    assert.ok(
      r.warnings.includes('Step 1 "a": branch targetId "a" points to itself → branch removed.'),
    );
    assert.ok(
      r.warnings.includes('Step 1 "a": duplicate branch targetId "b" → duplicate removed.'),
    );
    assert.ok(r.warnings.includes('Step 1 "a": 4 branches exceed max 3 → kept first 3.'));
  });

  test("broken nextIds fall through", () => {
    const r = compileWalkthroughSteps(root, [
      s("a", { nextId: "zz" }),
      s("b", { nextId: "b" }),
      s("c"),
    ]);
    assert.equal("nextId" in r.steps[0], false);
    assert.equal("nextId" in r.steps[1], false);
    assert.ok(
      r.warnings.includes('Step 1 "a": nextId "zz" not found → falls through sequentially.'),
    );
    assert.ok(
      r.warnings.includes('Step 2 "b": nextId "b" points to itself → falls through sequentially.'),
    );
  });

  test("a route that would fall into the next route is linked to the merge", () => {
    const r = compileWalkthroughSteps(root, [
      s("f", {
        branches: [
          { label: "one", targetId: "r1" },
          { label: "two", targetId: "r2" },
        ],
      }),
      s("r1"),
      s("r2", { nextId: "m" }),
      s("m"),
    ]);
    assert.equal(r.steps[1].nextId, "m");
    assert.ok(
      r.warnings.includes(
        'Step 2 "r1": missing merge nextId before branch "r2" → auto-linked to "m".',
      ),
    );
    assert.equal(r.inDegree[3], 2);
  });

  test("without a merge downstream such a route ends", () => {
    const r = compileWalkthroughSteps(root, [
      s("f", {
        branches: [
          { label: "one", targetId: "r1" },
          { label: "two", targetId: "r2" },
        ],
      }),
      s("r1"),
      s("r2"),
    ]);
    assert.equal(r.steps[1].nextId, null);
    assert.ok(
      r.warnings.includes(
        'Step 2 "r1": missing merge nextId before branch "r2" and no downstream merge found → marked as terminal.',
      ),
    );
  });

  test("steps with only ids keep them and get the linear summary", () => {
    const r = compileWalkthroughSteps(root, [s("a"), s("b")]);
    assert.deepEqual(
      r.steps.map((x) => x.id),
      ["a", "b"],
    );
    assert.equal(r.isGraph, false);
    const text = formatWalkthroughSummary("t", "/p", { id: "tour_1", steps: r.steps }, r, [], []);
    assert.match(
      text,
      /^Walkthrough "t" \(2 steps\) is now open in Vantle \[\/p\]:\n {2}1\. \[explain\]/,
    );
  });

  test("a linear tour has no ids and no links", () => {
    const r = compileWalkthroughSteps(root, [step(1, 2), step(3, 4)]);
    assert.deepEqual(Object.keys(r.steps[0]), [
      "file",
      "startLine",
      "endLine",
      "tone",
      "explanation",
    ]);
  });
});

describe("summary", () => {
  test("linear summary lists fixes after an empty line and warnings straight after", () => {
    const tour = {
      id: "tour_9_a",
      steps: [
        { file: "a.c", startLine: 1, endLine: 2, tone: "explain", title: "Head", explanation: "" },
      ],
    };
    const text = formatWalkthroughSummary(
      "T",
      "/p",
      tour,
      { isGraph: false },
      ["fixed"],
      ["warned"],
    );
    assert.equal(
      text,
      [
        'Walkthrough "T" (1 steps) is now open in Vantle [/p]:',
        "  1. [explain] a.c:1-2 (Head)",
        "Saved to /p/.viewer/tours/tour_9_a.json.",
        "",
        "ℹ Auto-fixes:",
        "  - fixed",
        "⚠ Graph warnings:",
        "  - warned",
      ].join("\n"),
    );
    const onlyWarnings = formatWalkthroughSummary("T", "/p", tour, { isGraph: false }, [], ["w"]);
    assert.match(onlyWarnings, /\.json\.\n⚠ Graph warnings:\n {2}- w$/);
  });

  test("graph summary separates fixes and warnings by one empty line and counts forks", () => {
    const steps = sixStepFork();
    steps[2].branches = [
      { label: "p", steps: [step(30, 30)] },
      { label: "q", steps: [step(31, 31)] },
    ];
    const r = compileWalkthroughSteps(root, steps);
    assert.equal(r.forkCount, 2);
    const text = formatWalkthroughSummary("T", "/p", { id: "i", steps: r.steps }, r, ["f"], ["w"]);
    assert.match(text, /\(8 steps · 2 forks\)/);
    assert.match(text, /\.json\.\n\nℹ Auto-fixes:\n {2}- f\n⚠ Graph warnings:\n {2}- w$/);
  });
});

describe("delivery to a development server", () => {
  let server;
  let received;
  let reply;
  before(async () => {
    server = http.createServer((req, res) => {
      let body = "";
      req.on("data", (d) => (body += d));
      req.on("end", () => {
        received = { url: req.url, type: req.headers["content-type"], body: JSON.parse(body) };
        res.writeHead(reply.status, { "Content-Type": "application/json" });
        res.end(reply.body);
      });
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
  });
  after(() => {
    server.close();
    delete process.env.VANTLE_DEV_URL;
  });

  test("unset or blank address delivers nothing", async () => {
    process.env.VANTLE_DEV_URL = "   ";
    assert.equal(await deliverToDevServerIfConfigured(root, { id: "t" }), null);
  });

  test("the tool compiles, posts and summarises through the development server", async () => {
    process.env.VANTLE_DEV_URL = `http://127.0.0.1:${server.address().port}//`;
    reply = { status: 200, body: '{"ok":true}' };
    const text = await runWalkthroughTool(root, { steps: [step(1, 2, { explanation: " hi " })] });
    assert.equal(received.url, "/api/mcp/walkthrough");
    assert.equal(received.type, "application/json; charset=utf-8");
    assert.equal(received.body.projectPath, root);
    const tour = received.body.tour;
    assert.match(tour.id, /^tour_\d+_[0-9a-z]{1,5}$/);
    assert.equal(tour.title, "代码导读");
    assert.equal(typeof tour.createdAt, "number");
    assert.equal(tour.steps[0].explanation, "hi");
    assert.match(
      text,
      new RegExp(`^Walkthrough "代码导读" \\(1 steps\\) is now open in Vantle \\[${root}\\]:`),
    );
  });

  test("a rejection carries the server error, or the status", async () => {
    process.env.VANTLE_DEV_URL = `http://127.0.0.1:${server.address().port}`;
    reply = { status: 200, body: '{"ok":false,"error":"nope"}' };
    await assert.rejects(deliverToDevServerIfConfigured(root, {}), { message: "nope" });
    reply = { status: 503, body: "garbage" };
    await assert.rejects(deliverToDevServerIfConfigured(root, {}), {
      message: "Dev server rejected walkthrough (503)",
    });
  });

  test("no steps fail before anything is sent", async () => {
    await assert.rejects(runWalkthroughTool(root, { title: "x", steps: [] }), {
      message: "steps must be a non-empty array",
    });
    await assert.rejects(runWalkthroughTool(root, { title: "x", steps: "no" }), {
      message: "steps must be a non-empty array",
    });
  });
});

test("compilation leaves the caller's steps untouched", () => {
  const input = sixStepFork();
  const copy = structuredClone(input);
  compileWalkthroughSteps(root, input);
  assert.deepEqual(input, copy);
  assert.ok(fs.existsSync(path.join(root, "src", "main.c")));
});
