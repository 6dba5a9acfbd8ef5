#!/bin/sh
# Runs the companion's tests with Node's test runner. The development tools
# of the tests (typescript-language-server, playwright-core) come from
# tests/package-lock.json; they are installed here when missing.
# The end-to-end test with the real host lives apart (tests/e2e_host.test.mjs);
# pass --e2e to run it too.
set -e
here=$(cd -P "$(dirname "$0")" && pwd)
cd "$here"
if [ ! -x tests/node_modules/.bin/typescript-language-server ]; then
  npm ci --prefix tests --no-audit --no-fund
fi
files="tests/walkthrough.test.mjs tests/mcp.test.mjs tests/ipc.test.mjs tests/lsp.test.mjs tests/provision.test.mjs tests/lsp_real.test.mjs"
if [ "${1:-}" = "--e2e" ]; then
  files="$files tests/e2e_host.test.mjs"
fi
# One test file at a time: the machine is small and several tests start servers.
exec node --test --test-concurrency=1 --test-timeout=300000 $files
