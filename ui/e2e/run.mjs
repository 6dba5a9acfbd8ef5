// `npm run e2e`: the end-to-end suite against the real host. It refuses to run, loudly, when
// the host or Chromium is missing, so that nothing is skipped without a word.
//
// VANTLE_E2E_FAKE_HOST=1 runs the same suite against a scripted bridge instead (development
// aid while the host is unfinished); such a run says so and is not an end-to-end result.

import { spawnSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { CHROMIUM, HOST_BINARY } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fake = process.env.VANTLE_E2E_FAKE_HOST === "1";

const problems = [];
if (!fake && !existsSync(HOST_BINARY)) {
  problems.push(
    `The host executable is missing: ${HOST_BINARY}\n` +
      "  Build it first (see the README's build and test command), or set VANTLE_APP to its path.",
  );
}
if (!existsSync(CHROMIUM)) {
  problems.push(`Chromium is missing: ${CHROMIUM}\n  Install it with: apt-get install -y chromium`);
}
if (fake && !existsSync(path.resolve(here, "../../ui_dist/index.html"))) {
  problems.push("ui_dist/ is not built: run `npm run build` first.");
}
if (problems.length > 0) {
  console.error(`e2e: cannot run.\n${problems.map((p) => `- ${p}`).join("\n")}`);
  process.exit(1);
}
if (fake) {
  console.warn(
    "e2e: VANTLE_E2E_FAKE_HOST=1 - the shell suite runs against a scripted bridge, not the" +
      " host; the suites that need the host are not run.",
  );
}

// Every suite here: node:test files (*.test.mjs), and Vitest suites, one per *-vitest.config.ts.
const files = readdirSync(here).sort();
const suites = [
  {
    name: "shell",
    args: [
      "--test",
      "--test-concurrency=1",
      ...files.filter((f) => f.endsWith(".test.mjs")).map((f) => path.join(here, f)),
    ],
  },
  // The scripted bridge only answers what the shell asks; the Vitest suites need the host.
  ...files
    .filter((f) => f.endsWith("-vitest.config.ts") && !fake)
    .map((f) => ({
      name: f.replace("-vitest.config.ts", ""),
      args: [
        path.resolve(here, "../node_modules/vitest/vitest.mjs"),
        "run",
        "--config",
        path.join(here, f),
      ],
    })),
];

const failed = [];
for (const suite of suites) {
  console.log(`e2e: ${suite.name}`);
  const result = spawnSync(process.execPath, suite.args, { stdio: "inherit" });
  if (result.status !== 0) failed.push(suite.name);
}
if (failed.length > 0) {
  console.error(`e2e: failed: ${failed.join(", ")}`);
  process.exit(1);
}
