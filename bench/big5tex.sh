#!/usr/bin/env bash
# big5tex.sh [BIN_DIR]: the whole pipeline on the sample on two processors (taskset -c 0,1), first with
# an empty font cache, then with the cache filled; prints the time of every step of both runs, and the
# warm run against the cold one and against tex alone on the same plain TeX file (its peer in the run).
# The warm run must take under one second.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$top/build/bin}" && pwd)
[ -x "$bin/big5tex" ] || { echo "big5tex.sh: no $bin/big5tex; build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/big5tex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$top/examples/sample.tex" "$work/sample.tex"
pin() { if command -v taskset >/dev/null && taskset -c 0,1 true 2>/dev/null; then taskset -c 0,1 "$@"; else "$@"; fi; }
ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

t0=$(date +%s%N)
pin "$bin/big5tex" --times --cache "$work/cache" "$work/sample.tex" | grep -v '^big5tex:   ' | sed 's/^/cold: /'
cold=$(ms "$t0")
t0=$(date +%s%N)
pin "$bin/big5tex" --times --cache "$work/cache" "$work/sample.tex" | sed 's/^/warm: /'
warm=$(ms "$t0")

# The peer: tex alone on the same plain TeX file.
mkdir "$work/tex" && cd "$work/tex"
"$bin/scrivo" "$work/sample.tex" sample.tex </dev/null >/dev/null
t0=$(date +%s%N)
TEXINPUTS="$top/tex:" pin tex -8bit -interaction=batchmode sample.tex >/dev/null
tex=$(ms "$t0")

echo "big5tex on the sample: ${cold} ms with an empty font cache, ${warm} ms with it filled; tex alone ${tex} ms"
awk -v c="$cold" -v w="$warm" -v t="$tex" 'BEGIN {
  printf "ratio warm / cold: %.2f; warm / tex: %.1f\n", w / c, w / (t > 0 ? t : 1); exit !(w < 1000) }'
