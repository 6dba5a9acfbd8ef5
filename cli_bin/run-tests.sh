#!/bin/sh
# Type-checks the companion and runs its tests with Node's test runner. The
# development tools of the tests (typescript, typescript-language-server, Node's
# type declarations) come from tests/package-lock.json; they are installed here
# when missing or when the lock changed (the same stamp as scripts/setup.sh).
# The end-to-end test with the real host lives apart (tests/e2e_host.test.mjs);
# pass --e2e to run it too. It starts the host and Chromium through the shared
# harness in ui/e2e, so it needs the front-end's packages (scripts/setup.sh).
set -e
here=$(cd -P "$(dirname "$0")" && pwd)
cd "$here"
want=$(sha256sum tests/package-lock.json | cut -d' ' -f1)
if [ "$(cat tests/node_modules/.lock-hash 2>/dev/null)" != "$want" ]; then
  npm ci --prefix tests --no-audit --no-fund
  echo "$want" >tests/node_modules/.lock-hash
fi
if [ ! -d ../ui/node_modules/playwright-core ]; then
  echo "run-tests.sh: the front-end's packages are missing (ui/node_modules): run scripts/setup.sh" >&2
  exit 1
fi
# Types first: the companion strictly, then its tests.
tests/node_modules/.bin/tsc -p tsconfig.json
tests/node_modules/.bin/tsc -p tests/tsconfig.json
files="tests/framing.test.mjs tests/walkthrough.test.mjs tests/mcp.test.mjs tests/ipc.test.mjs tests/lsp.test.mjs tests/provision.test.mjs tests/lsp_real.test.mjs"
if [ "${1:-}" = "--e2e" ]; then
  files="$files tests/e2e_host.test.mjs"
fi
# One test file at a time: the machine is small and several tests start servers;
# real language servers on a loaded machine take minutes per file.
exec node --test --test-concurrency=1 --test-timeout=900000 $files
