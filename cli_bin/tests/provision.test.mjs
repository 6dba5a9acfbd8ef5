import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import crypto from "node:crypto";
import { isolatedUser, makeTempDir, writeFiles, run, FIXTURES, waitFor } from "./helpers.mjs";

// The companion reads its folders at load: isolate them first.
const user = isolatedUser();
process.env.HOME = user.home;
process.env.XDG_DATA_HOME = user.dataHome;
const toolBin = makeTempDir("vantle-bin-");
process.env.PATH = `${toolBin}:/usr/bin:/bin`;

const catalog = await import("../viewer-lsp-catalog.mjs");
const { getProjectLspClient, disposeAllLspClients } = await import("../viewer-lsp-pool.mjs");
const cacheDir = path.join(user.home, ".viewer", "lsp");
const npmLog = path.join(toolBin, "npm.log");

// npm stand-in: logs its arguments and "installs" the scripted server under the prefix.
fs.writeFileSync(
  path.join(toolBin, "npm"),
  `#!/bin/sh
printf '%s\\n' "$*" >> '${npmLog}'
prefix="$3"
mkdir -p "$prefix/node_modules/.bin"
printf '#!/bin/sh\\nexec %s %s "$@"\\n' '${process.execPath}' '${path.join(FIXTURES, "fake-lsp-server.mjs")}' > "$prefix/node_modules/.bin/typescript-language-server"
chmod 755 "$prefix/node_modules/.bin/typescript-language-server"
`,
  { mode: 0o755 },
);

after(() => disposeAllLspClients());

describe("provisioning", () => {
  test("installs use exact versions", () => {
    const npm = Object.values(catalog.LSP_SERVERS).filter((s) => s.install?.tool === "npm");
    assert.ok(npm.length >= 5);
    for (const { install } of npm) {
      const packages = install.args.filter(
        (a) => !a.startsWith("-") && !["install", "{cache}"].includes(a),
      );
      for (const pkg of packages) assert.match(pkg, /^(@[^@/]+\/)?[^@]+@\d+\.\d+\.\d+$/, pkg);
    }
    assert.match(catalog.LSP_SERVERS.go.install.args[1], /@v\d+\.\d+\.\d+$/);
  });

  test("the companion reads the catalogue the host compiles in", () => {
    assert.equal(Object.keys(catalog.LSP_SERVERS).length, 13);
    assert.equal(catalog.catalogueEntry("clangd"), catalog.LSP_SERVERS.cpp);
    const clangd = makeTempDir("vantle-clangd-");
    fs.writeFileSync(path.join(clangd, "clangd"), "#!/bin/sh\n", { mode: 0o755 });
    assert.deepEqual(catalog.resolveLspCommand("clangd", "/p", { PATH: clangd }), [
      path.join(clangd, "clangd"),
      "--background-index",
      "--header-insertion=never",
    ]);
  });

  test("two projects needing one server share one installation", async () => {
    const a = makeTempDir("vantle-a-");
    const b = makeTempDir("vantle-b-");
    writeFiles(a, { "x.ts": "const ERROR = 1;\n" });
    writeFiles(b, { "y.ts": "let y = 2;\n" });
    const [ca, cb] = await Promise.all([
      getProjectLspClient(a, path.join(a, "x.ts")),
      getProjectLspClient(b, path.join(b, "y.ts")),
    ]);
    assert.notEqual(ca.client, cb.client);
    assert.deepEqual(ca.client.command, [
      path.join(cacheDir, "node_modules", ".bin", "typescript-language-server"),
      "--stdio",
    ]);
    assert.deepEqual(fs.readFileSync(npmLog, "utf8").trim().split("\n"), [
      `install --prefix ${cacheDir} --save-exact --no-audit --no-fund typescript@5.9.3 typescript-language-server@5.3.0`,
    ]);
    assert.ok(fs.statSync(path.join(cacheDir, "bin")).isDirectory());
    const { diagnostics } = await ca.client.getDiagnosticsForFile(
      path.join(a, "x.ts"),
      ca.languageId,
    );
    assert.equal(diagnostics.length, 1);
    assert.equal(catalog.mcpInstallLocks.size, 0);
  });

  test("concurrent calls for one key share one job", async () => {
    const env = catalog.enrichedEnv();
    const first = catalog.autoProvisionLspIfMissing("php", env);
    const second = catalog.autoProvisionLspIfMissing("php", env);
    assert.equal(first, second);
    await first;
    assert.equal(catalog.mcpInstallLocks.has("php"), false);
  });

  test("servers that arrive only as archives are not downloaded without a pinned checksum", async () => {
    const result = await catalog.autoProvisionLspIfMissing("lua", catalog.enrichedEnv());
    assert.match(result.note, /no pinned SHA-256/);
  });

  test("a rustup proxy without rust-analyzer is not used; the component is added", async () => {
    const marker = path.join(toolBin, "rust-analyzer-component");
    const rustupWorks = path.join(toolBin, "rustup-works");
    const rustupLog = path.join(toolBin, "rustup.log");
    // The proxy fails as rustup's does until the component is there.
    fs.writeFileSync(
      path.join(toolBin, "rust-analyzer"),
      `#!/bin/sh
if [ ! -e '${marker}' ]; then
  echo "error: Unknown binary 'rust-analyzer' in official toolchain 'stable-x86_64-unknown-linux-gnu'." >&2
  exit 1
fi
exec '${process.execPath}' '${path.join(FIXTURES, "fake-lsp-server.mjs")}' "$@"
`,
      { mode: 0o755 },
    );
    fs.writeFileSync(
      path.join(toolBin, "rustup"),
      `#!/bin/sh
printf '%s\\n' "$*" >> '${rustupLog}'
[ -e '${rustupWorks}' ] || { echo "error: no network" >&2; exit 1; }
touch '${marker}'
`,
      { mode: 0o755 },
    );
    const project = makeTempDir("vantle-rs-");
    writeFiles(project, { "main.rs": "fn main() {}\n" });
    const file = path.join(project, "main.rs");
    await assert.rejects(getProjectLspClient(project, file), {
      message:
        "Language server binary for 'rust' could not be provisioned automatically (please ensure runtime toolchain for rust is installed). " +
        `"rustup component add rust-analyzer" did not make rust-analyzer runnable: error: Unknown binary 'rust-analyzer' in official toolchain 'stable-x86_64-unknown-linux-gnu'.`,
    });
    fs.writeFileSync(rustupWorks, "");
    const { client } = await getProjectLspClient(project, file);
    assert.deepEqual(client.command, [path.join(toolBin, "rust-analyzer")]);
    assert.deepEqual(fs.readFileSync(rustupLog, "utf8").trim().split("\n"), [
      "component add rust-analyzer",
      "component add rust-analyzer",
    ]);
  });

  test("the search path puts the cache first and keeps PATH", () => {
    const env = catalog.enrichedEnv();
    const parts = env.PATH.split(":");
    assert.equal(parts[0], path.join(cacheDir, "bin"));
    assert.equal(parts[1], path.join(cacheDir, "node_modules", ".bin"));
    assert.deepEqual(parts.slice(-3), [toolBin, "/usr/bin", "/bin"]);
  });
});

describe("installer steps", () => {
  test("exit codes decide success", async () => {
    assert.equal(
      await catalog.runInstallStep("/bin/sh", ["-c", "exit 0"], process.env, 5000),
      true,
    );
    assert.equal(
      await catalog.runInstallStep("/bin/sh", ["-c", "exit 3"], process.env, 5000),
      false,
    );
    assert.equal(await catalog.runInstallStep("/no/such/tool", [], process.env, 5000), false);
  });

  test("a step that outlives its time-out is stopped and fails", async () => {
    const pidFile = path.join(makeTempDir("vantle-pid-"), "pid");
    const ok = await catalog.runInstallStep(
      "/bin/sh",
      ["-c", `echo $$ > '${pidFile}'; exec sleep 30`],
      process.env,
      300,
    );
    assert.equal(ok, false);
    const pid = Number(fs.readFileSync(pidFile, "utf8"));
    await waitFor(
      () => {
        try {
          process.kill(pid, 0);
          return false;
        } catch {
          return true;
        }
      },
      { what: "the step to be stopped" },
    );
  });
});

describe("verified archives", () => {
  let server;
  let requests = 0;
  let archive;
  before(async () => {
    const src = makeTempDir("vantle-src-");
    writeFiles(src, { "extension/server/bin/tool": "#!/bin/sh\n", "extension/readme.txt": "x" });
    archive = path.join(makeTempDir("vantle-pkg-"), "pkg.tar.gz");
    const packed = await run("tar", ["-czf", archive, "-C", src, "extension"]);
    assert.equal(packed.code, 0, packed.stderr);
    server = http.createServer((_req, res) => {
      requests++;
      res.end(fs.readFileSync(archive));
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
  });
  after(() => server.close());

  const install = (sha256) => {
    const dest = makeTempDir("vantle-dest-");
    const packageFile = path.join(dest, "bundle.vsix");
    return catalog
      .installVerifiedArchive({
        url: `http://127.0.0.1:${server.address().port}/pkg`,
        sha256,
        packageFile,
        destDir: path.join(dest, "out"),
        extract: { tool: "tar", args: ["-xzf", "{file}", "-C", "{dest}"] },
        env: { ...process.env },
      })
      .then((result) => ({ result, dest, packageFile }));
  };

  test("a matching checksum is extracted and the package removed", async () => {
    const sha = crypto.createHash("sha256").update(fs.readFileSync(archive)).digest("hex");
    const { result, dest, packageFile } = await install(sha);
    assert.deepEqual(result, { ok: true });
    assert.ok(fs.existsSync(path.join(dest, "out", "extension", "server", "bin", "tool")));
    assert.equal(fs.existsSync(packageFile), false);
  });

  test("a wrong checksum is rejected before extraction", async () => {
    const { result, dest, packageFile } = await install("0".repeat(64));
    assert.equal(result.ok, false);
    assert.match(result.error, /^checksum mismatch/);
    assert.equal(fs.existsSync(path.join(dest, "out")), false);
    assert.equal(fs.existsSync(packageFile), false);
  });

  test("without a pinned checksum nothing is downloaded", async () => {
    const before = requests;
    const { result } = await install(null);
    assert.deepEqual(result, { ok: false, error: "no pinned SHA-256 for this package" });
    assert.equal(requests, before);
  });
});
