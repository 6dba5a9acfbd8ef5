// A scripted language server for the host's tests. It reads Content-Length frames from standard
// input and does what each message's "method" says:
//   "raw"     writes params.pieces (strings) as they are, one write each, params.pauseMs apart
//   "crash"   writes params.stderr to standard error and exits with status 3; with params.helper
//             it first starts a long sleep that keeps both output pipes open, and names its pid
//   "whoami"  answers with its working folder, PATH and arguments
//   anything else is echoed back as {"echo": message}
// With the argument "silent" it reads everything and never answers.
import { spawn } from "node:child_process";
import process from "node:process";

const silent = process.argv.includes("silent");
let pending = Buffer.alloc(0);
let queue = Promise.resolve();

const frame = (text) => `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
const send = (value) => process.stdout.write(frame(JSON.stringify(value)));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function handle(message) {
  if (silent) return;
  switch (message.method) {
    case "raw":
      for (const piece of message.params.pieces) {
        process.stdout.write(piece);
        await pause(message.params.pauseMs ?? 0);
      }
      return;
    case "crash":
      if (message.params?.helper) {
        const helper = spawn("sleep", ["600"], { stdio: ["ignore", "inherit", "inherit"] });
        process.stderr.write(`helper ${helper.pid}\n`);
      }
      process.stderr.write(message.params?.stderr ?? "");
      process.exit(3);
      return;
    case "whoami":
      send({ id: message.id, result: { cwd: process.cwd(), path: process.env.PATH, argv: process.argv.slice(2) } });
      return;
    default:
      send({ echo: message });
  }
}

process.stdin.on("data", (chunk) => {
  pending = Buffer.concat([pending, chunk]);
  for (;;) {
    const end = pending.indexOf("\r\n\r\n");
    if (end < 0) return;
    const match = /content-length:\s*(\d+)/i.exec(pending.subarray(0, end).toString("latin1"));
    const length = match ? Number(match[1]) : 0;
    if (pending.length < end + 4 + length) return;
    const body = pending.subarray(end + 4, end + 4 + length).toString("utf8");
    pending = pending.subarray(end + 4 + length);
    const message = JSON.parse(body);
    // One at a time, so answers leave in the order the messages came.
    queue = queue.then(() => handle(message));
  }
});
process.stdin.on("end", () => queue.then(() => process.exit(0)));
