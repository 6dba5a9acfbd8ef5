#!/usr/bin/env bash
# Sets up, builds and runs every test suite. Runs all suites and fails if any of them failed.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1
scripts/build.sh || exit 1
echo "=== set up and built: $SECONDS s"

failed=()
run_suite() {
  local name=$1
  shift
  local began=$SECONDS
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); fi
  echo "=== $name: $((SECONDS - began)) s"
}

run_suite "host (C++)" ctest --test-dir build --output-on-failure -j 2
run_suite "host units under sanitizers" scripts/test-sanitized.sh
if [ -f ui/package.json ]; then
  run_suite "front-end units" bash -c "cd ui && npm test --silent"
  # Screenshots of the real page land under build/ for anyone to look at.
  run_suite "front-end end-to-end" bash -c \
    "cd ui && VANTLE_SCREENSHOT_DIR=$PWD/build/screenshots npm run --silent e2e"
fi
if [ -x cli_bin/run-tests.sh ]; then
  run_suite "companion" cli_bin/run-tests.sh --e2e
fi

if ((${#failed[@]} > 0)); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
