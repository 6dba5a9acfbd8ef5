#!/usr/bin/env bash
# The host's unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build folder of their own (build-sanitize; no desktop window). Two jobs at most.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTLE_SANITIZE=ON \
  -DVANTLE_BUILD_DESKTOP=OFF >/dev/null
# The unit-test executables only: the window processes of the integration suites would be run
# under the sanitizers too, for a build time CI cannot spare.
mapfile -t targets < <(ninja -C build-sanitize -t targets all |
  sed -n 's|^host/\(vantle_[a-z_]*_tests\): CXX_EXECUTABLE_LINKER.*|\1|p' |
  grep -v -e '^vantle_process_tests$' -e '^vantle_display_tests$')
cmake --build build-sanitize -j 2 --target "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize -L unit --output-on-failure -j 2
