import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { en } from "../i18n/locales/en";
import { StepNote, type StepNoteProps } from "./StepNote";
import type { StepView } from "./step-view";

const base: StepView = {
  tourId: "t",
  stepIndex: 1,
  totalSteps: 4,
  ordinal: 2,
  isTerminal: false,
  isFork: false,
  isMerge: false,
  startLine: 5,
  endLine: 9,
  tone: "explain",
  isReview: false,
  title: "Loading",
  explanation: "Reads `config` with **care**.",
  signposts: [],
  siblingHint: null,
  scrollSeq: 1,
};

function render(step: Partial<StepView>, props: Partial<StepNoteProps> = {}) {
  const html = renderToStaticMarkup(
    createElement(StepNote, {
      step: { ...base, ...step },
      t: en,
      stale: false,
      anchorLines: new Map(),
      onNext() {},
      onFinish() {},
      onChooseBranch() {},
      onBackToFork() {},
      openLink() {},
      ...props,
    }),
  );
  // Text as read, one space between elements.
  return html
    .replace(/<[^>]+>/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

describe("StepNote", () => {
  it("shows the meta row, title, note and the way on", () => {
    expect(render({ nextFileName: "b.ts", relativeFile: "src/a.ts" })).toBe(
      "Step 2 · src/a.ts L5–9 Loading Reads config with care . Next · b.ts → →",
    );
  });

  it("offers the route chooser at a fork, with marker lines where they were placed", () => {
    const signpost = {
      targetFile: "x.ts",
      isVisited: false,
      isRecommended: false,
      isDefault: false,
    };
    const text = render(
      {
        isFork: true,
        tone: "issue",
        signposts: [
          {
            ...signpost,
            key: 1,
            label: "Fast",
            isDefault: true,
            isRecommended: true,
            summary: "no checks",
          },
          { ...signpost, key: 2, label: "Safe", isVisited: true },
        ],
      },
      { anchorLines: new Map([[1, 6]]) },
    );
    expect(text).toContain("Step 2 · Issue · Fork");
    expect(text).toContain("Choose a route 2 routes · click a marker in the code or press 1–2");
    expect(text).toContain("→ 1 Fast no checks L6 → x.ts recommended");
    expect(text).toContain("2 Safe x.ts visited");
    expect(text).not.toContain("Next");
  });

  it("finishes on the last step, hints at skipped routes and says when the code moved", () => {
    const text = render(
      {
        isTerminal: true,
        isReview: true,
        isMerge: true,
        siblingHint: { fork: 0, labels: ["A", "B"] },
        relocation: { kind: "moved", fromStart: 5, fromEnd: 9, start: 15, end: 19 },
      },
      { stale: true },
    );
    expect(text).toContain("Merge");
    expect(text).toContain("step 2 may be out of date");
    expect(text).toContain("the step moved from L5–9 to L15–19");
    expect(text).toContain("2 branches not read yet: A, B Back to the fork Shift+←");
    expect(text).toContain("Finish Review ↵");
  });
});
