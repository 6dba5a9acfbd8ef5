#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12. Idempotent: only
# missing packages are installed and npm dependencies are refreshed only when their lock (or a
# patch to them) changed.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libcpp-httplib-dev libre2-dev libutf8proc-dev libssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev
  nodejs
  chromium xvfb xauth dbus-x11 xdg-utils
  clang-format clangd ripgrep fd-find hyperfine curl
  fonts-noto-cjk fonts-inter
)

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
# nodejs from another source (nodesource) already carries npm.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs/}")
elif ! dpkg-query -W -f='${Status}' npm 2>/dev/null | grep -q "install ok installed"; then
  missing+=(npm)
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# What npm ci installs from: the lock file and the patches it applies to dependencies.
install_inputs_hash() {
  shopt -s nullglob
  local patches=("$1"/patches/*.patch)
  shopt -u nullglob
  cat "$1/package-lock.json" "${patches[@]}" | sha256sum | cut -d' ' -f1
}

# npm dependencies of every folder that has a lock file.
for dir in ui bench cli_bin/tests; do
  [ -f "$dir/package-lock.json" ] || continue
  stamp="$dir/node_modules/.lock-hash"
  want=$(install_inputs_hash "$dir")
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" >"$stamp"
  fi
done
