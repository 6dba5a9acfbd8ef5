// `npm run e2e`: the end-to-end suite against the real host. It refuses to run, loudly, when
// the host or Chromium is missing, so that nothing is skipped without a word.
//
// VANTLE_E2E_FAKE_HOST=1 runs the same suite against a scripted bridge instead (development
// aid while the host is unfinished); such a run says so and is not an end-to-end result.

import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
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
    "e2e: VANTLE_E2E_FAKE_HOST=1 - the page runs against a scripted bridge, not the host.",
  );
}

const result = spawnSync(
  process.execPath,
  ["--test", "--test-concurrency=1", path.join(here, "shell.test.mjs")],
  { stdio: "inherit" },
);
process.exit(result.status ?? 1);
