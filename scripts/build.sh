#!/usr/bin/env bash
# Builds the front-end into ui_dist/ and then the host, which embeds it. Two jobs at most.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -f ui/package.json ]; then
  (cd ui && npm run --silent build)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j 2
