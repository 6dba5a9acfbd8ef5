#!/usr/bin/env bash
# Times the project-file library (through vantle-bench) next to the tools people would use instead,
# on a copy of /usr/include used as a project, one row per kind of query:
#   content search    vs  rg -j1 with the same limits (file size, depth, smart case, 500 lines)
#   file-name search  vs  fd -j1 (Debian names it fdfind) and find, same depth and 200 hits
#   readTree          vs  find -maxdepth 6
# Whole processes, median of ROUNDS. Every round runs every command of every row in turn (Vantle
# and its peer swap places each round), so that load on a shared machine falls on all of them
# alike. Prints each row's ratio of medians Vantle / peer (below 1.0: Vantle is faster), its goal,
# and the worst ratio of each table. Each row also shows how many lines (or hits) both sides found,
# so that a row where the two do different work stands out.
#
#   bench/search_vs_rg.sh [path/to/vantle-bench]      (default: build/host/vantle-bench)
#   ROUNDS=21 bench/search_vs_rg.sh                     (default 11)
#   ONLY=content|files|tree bench/search_vs_rg.sh       one table alone
set -euo pipefail
cd "$(dirname "$0")/.."

bench=$(realpath "${1:-build/host/vantle-bench}")
rounds=${ROUNDS:-11}
only=${ONLY:-}
fd=$(command -v fd || command -v fdfind || true)
for tool in "$bench" rg find "$fd"; do
  command -v "$tool" >/dev/null || { echo "missing: ${tool:-fd (apt package fd-find)}" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a /usr/include "$work/include"
root=$work/include
echo "corpus: copy of /usr/include, $(find "$root" -type f | wc -l) files, $(du -sh "$root" | cut -f1)"

# The content search reads files of 1..1,500,000 bytes in folders down to depth 8 (so files down
# to depth 9), is case-insensitive unless the query holds an upper-case letter (anywhere, so "\S"
# counts, where rg's own smart case would not look), and stops at 500 matching lines; rg gets the
# same limits, and its output is cut at 500 lines.
rg_same="rg -j1 --max-filesize 1500000 --max-depth 9"
# The file-name search matches the lower-cased path below the project folder, reads folders down
# to depth 7 (so entries down to depth 8) and stops at 200 hits. The copy's own path holds none of
# the queries, so matching whole paths finds the same entries.
fd_same="$fd -j1 -u -i -p -F --max-depth 8"

# Rows: table, label, goal, Vantle's command, peer's command. DIR stands for the corpus.
tables=() labels=() goals=() ours=() peers=()
row() {
  [[ -n $only && $1 != "$only" ]] && return
  tables+=("$1") labels+=("$2") goals+=("$3") ours+=("$4") peers+=("$5")
}
content() {  # label, Vantle's query, rg's pattern and flags
  local case=-i
  [[ $2 =~ [[:upper:]] ]] && case=-s
  row content "$1" 0.75 "$bench search DIR '$2'" "$rg_same $case $3 DIR | head -n 500"
}
content "literal, rare" PTHREAD_MUTEX_ROBUST "-F PTHREAD_MUTEX_ROBUST"
content "literal, common" size_t "-F size_t"
content "literal, absent" zq_never_present_token "-F zq_never_present_token"
content "smart case, ASCII" pthread_mutex_robust "-F pthread_mutex_robust"
content "smart case, non-ASCII" über "-F über"
content "word-boundary regex" '/\bstruct\s+stat64\b/' "'\bstruct\s+stat64\b'"
content "Unicode class" '/\p{Greek}+/' "'\p{Greek}+'"
content "line-crossing regex" '/define[\s\S]*endif/' "'define[\s\S]*endif'"
files() {  # label, query
  row files "$1 (fd)" 1.0 "$bench files DIR '$2'" "$fd_same '$2' DIR | head -n 200"
  row files "$1 (find)" 1.0 "$bench files DIR '$2'" \
    "find DIR -maxdepth 8 -ipath '*$2*' | head -n 200"
}
files "name, rare" pthread
files "path fragment" linux/usb
files "common, 200 hits" .h
files "absent" zq_never
files "non-ASCII, absent" über
# The tree in the form the page asks for (bench/tree_bridge_bench.mjs times it through the bridge
# of a real host and page).
row tree "readTree" 1.5 "$bench tree DIR" "find DIR -maxdepth 6"


declare -A times cpu
run() {  # key, command with DIR: records wall time and processor time (user + system), in us
  local t
  t=$({
    TIMEFORMAT='%3R %3U %3S'
    time eval "${2//DIR/$root}" >/dev/null 2>&1 || true
  } 2>&1)
  read -r real user sys <<<"$t"
  times[$1]+="$(awk "BEGIN {print int($real * 1e6)}") "
  cpu[$1]+="$(awk "BEGIN {print int(($user + $sys) * 1e6)}") "
}
# What each side found: matching lines (content), hits (files), entries (tree).
found() {  # row, side (ours or peers)
  local -n cmds=$2
  local cmd=${cmds[$1]//DIR/$root}
  if [[ $2 == peers ]]; then eval "$cmd" 2>/dev/null | wc -l; return; fi
  case ${tables[$1]} in
    content) eval "$cmd" | grep -o '"totalMatches":[0-9]*' | cut -d: -f2 ;;
    files) eval "$cmd" | grep -o '"relativePath":' | wc -l ;;
    tree) eval "${cmd/ tree / tree-full }" | grep -o '"path":' | wc -l ;;
  esac
}

for k in "${!tables[@]}"; do run warm "${ours[$k]}"; run warm "${peers[$k]}"; done
for ((i = 0; i < rounds; i++)); do
  for k in "${!tables[@]}"; do
    if ((i % 2 == 0)); then
      run "$k.v" "${ours[$k]}"; run "$k.p" "${peers[$k]}"
    else
      run "$k.p" "${peers[$k]}"; run "$k.v" "${ours[$k]}"
    fi
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
printf '\nmedian of %d rounds, whole processes; wall time decides, processor time (user + system,\n' "$rounds"
printf 'less touched by other load on the machine) is shown beside it\n'
declare -A worst worst_label
table=""
ms() { awk "BEGIN {printf \"%.1f\", $1 / 1000}"; }
for k in "${!tables[@]}"; do
  t=${tables[$k]}
  if [[ $t != "$table" ]]; then
    table=$t
    case $t in
      content) peer="rg -j1" ;;
      files) peer="fd/find" ;;
      tree) peer="find" ;;
    esac
    printf '\n%-8s %-24s %9s %9s %6s %5s  %17s %6s   found (Vantle / peer)\n' "$t" "" Vantle \
      "$peer" ratio goal "cpu Vantle / peer" ratio
  fi
  v=$(median "${times[$k.v]}")
  p=$(median "${times[$k.p]}")
  cv=$(median "${cpu[$k.v]}")
  cp=$(median "${cpu[$k.p]}")
  ratio=$(awk "BEGIN {printf \"%.2f\", $v / $p}")
  printf '         %-24s %6s ms %6s ms %6s %5s  %7s / %6s ms %6s   %s / %s\n' "${labels[$k]}" \
    "$(ms "$v")" "$(ms "$p")" "$ratio" "${goals[$k]}" "$(ms "$cv")" "$(ms "$cp")" \
    "$(awk "BEGIN {printf \"%.2f\", $cv / ($cp > 0 ? $cp : 1)}")" \
    "$(found "$k" ours | tr -d ' ')" "$(found "$k" peers | tr -d ' ')"
  if [[ -z ${worst[$t]:-} ]] || awk "BEGIN {exit !($ratio > ${worst[$t]})}"; then
    worst[$t]=$ratio
    worst_label[$t]=${labels[$k]}
  fi
done
printf '\n'
for t in content files tree; do
  [[ -n ${worst[$t]:-} ]] && printf 'worst %-8s %s  (%s)\n' "$t" "${worst[$t]}" "${worst_label[$t]}"
done
exit 0
