#!/usr/bin/env bash
# Sets up, builds and starts Vantle: a desktop window when a display exists, otherwise browser
# mode, which prints the page's URL. Arguments go to the program (for example a project folder).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh
exec build/host/vantle-app "$@"
