#!/usr/bin/env bash
# Instructions executed by `kvf add`, `kvf add --best` and `jlha c1o5q` packing
# the corpora of ratio_vs_jlha.sh, counted by callgrind: a measure of work
# that a busy machine does not disturb, unlike the wall and processor times.
# Every thread of the process is counted, jlha's virtual machine (compiler
# and collector threads included) as well, so the ratio is that of the total
# work, not of the time on an idle machine with spare cores.
#
#   KEEP=DIR bench/add_instructions.sh [CORPUS...]   (default: text code small)
#
# DIR holds the corpora that ratio_vs_jlha.sh made (run that first with the
# same KEEP). KVF may name the kvf binary; KVF_BEFORE a second one, counted
# too. FIRST=N counts only a corpus's first N files. jlha under callgrind
# takes minutes per corpus (and its virtual machine has died under it on
# all 3000 small files, not on the first 1000); NO_JLHA=1 leaves it out.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
bench_require valgrind
[[ -n ${KEEP:-} && -d $KEEP/text ]] || { echo "KEEP must name the corpora of ratio_vs_jlha.sh" >&2; exit 2; }
cd "$root"
bench_kvf
kvf=$(realpath "$KVF")
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT

# Prints the instructions (millions) of one command run in the current folder.
count() {
  rm -f "$out/a"
  valgrind --tool=callgrind --trace-children=no --callgrind-out-file=/dev/null "$@" \
    >/dev/null 2>"$out/log" || { cat "$out/log" >&2; exit 1; }
  grep -o 'Collected : [0-9]*' "$out/log" | awk '{ printf "%d", $3 / 1e6 }'
}

jar=/usr/share/java/jlhafrontend.jar
for corpus in "${@:-text code small}"; do
  for c in $corpus; do
    cd "$KEEP/$c"
    files=( * )
    [[ -n ${FIRST:-} ]] && files=( "${files[@]:0:FIRST}" )
    line="$c (${#files[@]} files):"
    [[ -n ${KVF_BEFORE:-} ]] &&
      line+=" before $(count "$(realpath "$KVF_BEFORE")" add "$out/a" -- "${files[@]}") M / --best $(count "$(realpath "$KVF_BEFORE")" add --best "$out/a" -- "${files[@]}") M;"
    k=$(count "$kvf" add "$out/a" -- "${files[@]}")
    b=$(count "$kvf" add --best "$out/a" -- "${files[@]}")
    line+=" kvf add $k M, --best $b M"
    if [[ -z ${NO_JLHA:-} ]]; then
      j=$(count java -XX:ErrorFile="$out/hs_err.log" -jar "$jar" c1o5q "$out/a" "${files[@]}")
      line+=", jlha $j M: jlha / kvf add $(awk -v j="$j" -v k="$k" 'BEGIN { printf "%.2f", j / k }'),"
      line+=" jlha / --best $(awk -v j="$j" -v b="$b" 'BEGIN { printf "%.2f", j / b }')"
    fi
    echo "$line"
  done
done
