#!/usr/bin/env bash
# Times the project-file library (through vantle-bench) next to its peers on a copy of
# /usr/include used as a project, and prints the ratios of the median times:
#   content search   vs  rg -j1 with the same limits (file size, depth, smart case), and default rg
#   readTree         vs  find -maxdepth 6
# Every round runs all commands in turn, so that load on the machine falls on all of them alike.
# Besides the plain process times, each tool is also timed on an empty folder, and the ratios are
# given once more with that start-up cost taken off (the host pays no process start per request).
# A running host also answers "readTree" with a warm heap: "vantle-bench --repeat 5 tree" shows
# what each further request costs (bench/tree_bridge_bench.mjs times it through the bridge of a
# real host and page). A ratio below 1.0 means vantle is faster.
#
#   bench/search_vs_rg.sh [path/to/vantle-bench]      (default: build/host/vantle-bench)
#   ROUNDS=15 QUERY=SOME_LITERAL CROSS=some[\s\S]*pattern bench/search_vs_rg.sh
#
# CROSS is a pattern that could run across line ends, the worst case for finding candidate lines
# with a content-wide match.
set -euo pipefail
cd "$(dirname "$0")/.."

bench=$(realpath "${1:-build/host/vantle-bench}")
rounds=${ROUNDS:-11}
query=${QUERY:-PTHREAD_MUTEX_ROBUST}
lower_query=$(tr '[:upper:]' '[:lower:]' <<<"$query")
cross=${CROSS:-'define[\s\S]*endif'}
for tool in "$bench" rg find; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a /usr/include "$work/include"
mkdir "$work/empty"
root=$work/include
empty=$work/empty
echo "corpus: copy of /usr/include, $(find "$root" -type f | wc -l) files, $(du -sh "$root" | cut -f1)"

# The content search's limits: files of 1..1,500,000 bytes, folders read down to depth 8 (so
# files down to depth 9), smart case. The query is a literal with few matches, so that the whole
# tree is walked.
rg_same="rg -j1 -S --max-filesize 1500000 --max-depth 9"
ours=$("$bench" search "$root" "$query" | grep -o '"totalMatches":[0-9]*' | cut -d: -f2)
theirs=$($rg_same -c "$query" "$root" | awk -F: '{n += $NF} END {print n + 0}')
echo "query: $query (matching lines: vantle $ours, rg $theirs); lower case: $lower_query"

names=(search rg_j1 rg search_lc rg_j1_lc search_x rg_j1_x tree tree_x5 find)
cmds=(
  "$bench search DIR $query"
  "$rg_same $query DIR"
  "rg $query DIR"
  "$bench search DIR $lower_query"
  "$rg_same $lower_query DIR"
  "$bench search DIR /$cross/"
  "$rg_same $cross DIR"
  "$bench tree DIR"
  "$bench --repeat 5 tree DIR"
  "find DIR -maxdepth 6"
)

declare -A times
run() {  # name, command with DIR, folder
  local cmd=${2//DIR/$3} start end
  start=${EPOCHREALTIME/./}
  $cmd >/dev/null 2>&1 || true
  end=${EPOCHREALTIME/./}
  times[$1]+="$((end - start)) "
}
for i in "${!cmds[@]}"; do run warm "${cmds[$i]}" "$root"; done  # fills the page cache
for ((r = 0; r < rounds; r++)); do
  for i in "${!cmds[@]}"; do
    run "${names[$i]}" "${cmds[$i]}" "$root"
    run "${names[$i]}_empty" "${cmds[$i]}" "$empty"
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
declare -A med
for n in "${names[@]}"; do
  med[$n]=$(median "${times[$n]}")
  med[${n}_empty]=$(median "${times[${n}_empty]}")
done

printf '\nmedian of %d rounds, ms (in brackets: the same command on an empty folder)\n' "$rounds"
for n in "${names[@]}"; do
  printf '  %-10s %8.1f  [%5.1f]\n' "$n" "$(awk "BEGIN {print ${med[$n]} / 1000}")" \
    "$(awk "BEGIN {print ${med[${n}_empty]} / 1000}")"
done
ratio() {
  awk "BEGIN {printf \"%5.2f   %5.2f\", ${med[$1]} / ${med[$2]}, \
    (${med[$1]} - ${med[${1}_empty]}) / (${med[$2]} - ${med[${2}_empty]})}"
}
printf '\nratios vantle / peer         process   without start-up\n'
printf '  search vs rg -j1 (same limits)   %s   (goal <= 1.0)\n' "$(ratio search rg_j1)"
printf '  search vs rg (default)           %s\n' "$(ratio search rg)"
printf '  lower-case search vs rg -j1 -S   %s\n' "$(ratio search_lc rg_j1_lc)"
printf '  cross-line pattern vs rg -j1     %s   (/%s/)\n' "$(ratio search_x rg_j1_x)" "$cross"
printf '  readTree vs find -maxdepth 6     %s   (goal <= 1.5)\n' "$(ratio tree find)"
warm_tree=$(((med[tree_x5] - med[tree]) / 4))
printf '  readTree in a running host (each further request: %.1f ms) vs find   %s\n' \
  "$(awk "BEGIN {print $warm_tree / 1000}")" \
  "$(awk "BEGIN {printf \"%.2f\", $warm_tree / (${med[find]} - ${med[find_empty]})}")"
