#!/usr/bin/env bash
# Baseline scan of a first binding (every file new) next to `git hash-object -w --stdin-paths`
# over the same files into a fresh repository, in one run; then a re-binding of the unchanged
# project, which must write nothing.
#
#   bench/baseline_vs_git.sh [build folder]     (default: build; needs <build>/host/vantle-bench)
#
# CORPUS (default /usr/include) is copied into a temporary project; RUNS (default 5) alternate the
# two tools and the medians are compared. The store syncs what it writes (in batches); git runs
# with its defaults, which do not sync loose objects. Goal: ratio <= 0.25. The whole program
# (host start to every timeline written) is timed by bench/first_scan_bench.mjs.
set -euo pipefail

build=${1:-build}
bench="$build/host/vantle-bench"
corpus=${CORPUS:-/usr/include}
runs=${RUNS:-5}
[[ -x "$bench" ]] || { echo "missing $bench (ninja -C $build vantle-bench)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
project="$work/project"
cp -a "$corpus" "$project"
# Both tools then read from the page cache.
find "$project" -type f -print0 | xargs -0 cat >/dev/null

# The files the scan records (text, at most 2 MiB, outside skipped folders) are the ones git
# hashes as well.
"$bench" baseline "$project" >/dev/null
"$bench" recorded "$project" >"$work/files"
count=$(wc -l <"$work/files")
bytes=$(xargs -d '\n' cat <"$work/files" | wc -c)

now_ms() { local t=$EPOCHREALTIME; echo "${t/./}" | awk '{ printf "%.1f", $1 / 1000 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

scan_times=()
git_times=()
for ((i = 0; i < runs; i++)); do
  rm -rf "$project/.viewer"
  sync
  scan_times+=("$("$bench" baseline "$project")")
  rm -rf "$work/repo"
  git init -q --bare "$work/repo"
  sync
  start=$(now_ms)
  git --git-dir="$work/repo" hash-object -w --stdin-paths <"$work/files" >/dev/null
  end=$(now_ms)
  git_times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')")
done

scan=$(printf '%s\n' "${scan_times[@]}" | median)
gitm=$(printf '%s\n' "${git_times[@]}" | median)

# Re-binding: the same scan over the unchanged project must leave every store file untouched.
state() { find "$project/.viewer" -printf '%p %s %i %T@\n' | sort; }
before=$(state)
rebind=$("$bench" baseline "$project")
after=$(state)
changed=$(diff <(echo "$before") <(echo "$after") | grep -c '^[<>]' || true)

echo "corpus: $corpus, $count files, $bytes bytes, $runs runs"
echo "baseline scan, first binding:  ${scan} ms (median; runs: ${scan_times[*]})"
echo "git hash-object -w:            ${gitm} ms (median; runs: ${git_times[*]})"
echo "ratio scan / git:              $(awk -v a="$scan" -v b="$gitm" 'BEGIN { printf "%.2f", a / b }') (goal <= 0.25)"
echo "re-binding, unchanged project: ${rebind} ms, store entries changed: ${changed} (goal 0)"
