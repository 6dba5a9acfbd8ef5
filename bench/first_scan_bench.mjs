// The first timeline scan in the running program: from starting the host (browser mode, no
// browser) on a project it has never seen to the moment every eligible file has its timeline,
// next to `git hash-object -w --stdin-paths` hashing and storing the same files into a fresh
// repository (the whole process). Runs alternate the two, and the same scan in process
// (vantle-bench baseline) shows what the running program adds; the medians are compared.
//
// The files to wait for, and the ones git is given, are those the scan records (text, at most
// 2 MiB, outside skipped folders), found once beforehand with vantle-bench. The store's syncs
// are on, as always; git runs with its defaults (which do not sync loose objects).
//
// Usage (after scripts/build.sh): node bench/first_scan_bench.mjs [--runs N]
//   CORPUS=/some/folder node bench/first_scan_bench.mjs         (default /usr/include)
// Goal: ratio <= 0.25.

import { execFile, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { cp, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { HOST_BINARY, makePrivateFolders, REPO_ROOT } from "../ui/e2e/harness.mjs";

const run = promisify(execFile);
const argRuns = process.argv.indexOf("--runs");
const runs = argRuns > 0 ? Number(process.argv[argRuns + 1]) : 5;
const corpus = process.env.CORPUS ?? "/usr/include";
const BENCH = path.join(REPO_ROOT, "build/host/vantle-bench");
const GOAL = 0.25;
const LIMIT_MS = 600_000;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => Number(process.hrtime.bigint()) / 1e6;
const sha256 = (text) => createHash("sha256").update(text).digest("hex");

/**
 * Starts the host on the project and answers the milliseconds until all `expected` timelines are
 * there. Waiting looks at the last file's timeline first (one status query per poll), and counts
 * the folder only once that one is there, so the waiting costs the host next to nothing.
 */
async function timeHostScan(project, expected, lastTimeline, env) {
  const timelines = path.join(project, ".viewer", "timelines");
  await rm(path.join(project, ".viewer"), { recursive: true, force: true });
  await run("sync");
  const start = now();
  const host = spawn(HOST_BINARY, ["--browser", project], { env, stdio: "ignore" });
  try {
    while (!existsSync(path.join(timelines, lastTimeline))) {
      if (host.exitCode !== null) throw new Error(`the host exited (${host.exitCode})`);
      if (now() - start > LIMIT_MS) throw new Error("the scan did not finish");
      await sleep(2);
    }
    for (;;) {
      const names = await readdir(timelines);
      if (names.filter((n) => n.endsWith(".json")).length >= expected) return now() - start;
      await sleep(10);
    }
  } finally {
    const exited = new Promise((r) => host.once("exit", r));
    host.kill("SIGTERM");
    const killer = setTimeout(() => host.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(killer);
  }
}

async function timeGit(work, listFile) {
  const repo = path.join(work, "repo");
  await rm(repo, { recursive: true, force: true });
  await run("git", ["init", "-q", "--bare", repo]);
  await run("sync");
  const start = now();
  await new Promise((resolve, reject) => {
    const git = spawn("git", [`--git-dir=${repo}`, "hash-object", "-w", "--stdin-paths"], {
      stdio: ["pipe", "ignore", "inherit"],
    });
    git.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`git: ${code}`))));
    readFile(listFile).then((list) => git.stdin.end(list), reject);
  });
  return now() - start;
}

/** The same scan in process (vantle-bench baseline, its own clock): what the program adds. */
async function timeInProcessScan(project) {
  await rm(path.join(project, ".viewer"), { recursive: true, force: true });
  await run("sync");
  const { stdout } = await run(BENCH, ["baseline", project]);
  return Number(stdout.trim());
}

async function main() {
  for (const program of [HOST_BINARY, BENCH]) {
    if (!existsSync(program)) throw new Error(`missing ${program}: run scripts/build.sh`);
  }
  const work = await mkdtemp(path.join(tmpdir(), "vantle-first-scan-"));
  const project = path.join(work, "project");
  const folders = await makePrivateFolders("vantle-first-scan-home-");
  try {
    await cp(corpus, project, { recursive: true, verbatimSymlinks: true });
    // The files the scan records, in its order; git gets the same list.
    await run(BENCH, ["baseline", project]);
    const { stdout } = await run(BENCH, ["recorded", project], { maxBuffer: 1 << 28 });
    const files = stdout.split("\n").filter(Boolean);
    const listFile = path.join(work, "files");
    await writeFile(listFile, files.join("\n") + "\n");
    const lastRel = path.relative(project, files.at(-1));
    const lastTimeline = `${sha256(lastRel)}.json`;
    // Both read from the page cache.
    await run("sh", ["-c", `xargs -d '\\n' cat < '${listFile}' > /dev/null`]);
    await mkdir(path.join(folders.home), { recursive: true });

    const scanTimes = [];
    const gitTimes = [];
    const inProcessTimes = [];
    for (let i = 0; i < runs; i++) {
      scanTimes.push(await timeHostScan(project, files.length, lastTimeline, folders.env));
      gitTimes.push(await timeGit(work, listFile));
      inProcessTimes.push(await timeInProcessScan(project));
    }
    const scan = median(scanTimes);
    const git = median(gitTimes);
    const list = (xs) => xs.map((x) => x.toFixed(0)).join(" ");
    console.log(`corpus: copy of ${corpus}, ${files.length} files recorded, ${runs} runs`);
    console.log(`host start -> every timeline written: ${scan.toFixed(0)} ms (runs: ${list(scanTimes)})`);
    console.log(`git hash-object -w --stdin-paths:     ${git.toFixed(0)} ms (runs: ${list(gitTimes)})`);
    const inProcess = median(inProcessTimes);
    console.log(
      `the scan in process (vantle-bench):     ${inProcess.toFixed(0)} ms (runs: ${list(inProcessTimes)}); the program adds ${(scan - inProcess).toFixed(0)} ms`,
    );
    const ratios = scanTimes.map((s, i) => s / gitTimes[i]);
    console.log(
      `ratio of medians: ${(scan / git).toFixed(2)}, worst run: ${Math.max(...ratios).toFixed(2)} (goal <= ${GOAL})`,
    );
  } finally {
    await rm(work, { recursive: true, force: true });
    await rm(folders.temp, { recursive: true, force: true });
  }
}

await main();
