#!/usr/bin/env bash
# big5tex.sh [BIN_DIR]: big5tex on two processors (taskset -c 0,1) against its peers, each run once
# with an empty font cache and then with the cache filled (warm):
#   1. the sample (plain TeX) against tex alone on Scrivo's output of the same source;
#   2. the LaTeX report of pipeline/tests/make_report.sh (contents, references, a citation, a figure,
#      an \input file) against XeLaTeX with xeCJK on the same text in UTF-8, with the same passes
#      (as many LaTeX runs as big5tex made, and BibTeX after the first).
# Prints the time of every step of big5tex's runs and the ratios. The warm sample must take under one
# second.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$top/build/bin}" && pwd)
[ -x "$bin/big5tex" ] || { echo "big5tex.sh: no $bin/big5tex; build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/big5tex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
pin() { if command -v taskset >/dev/null && taskset -c 0,1 true 2>/dev/null; then taskset -c 0,1 "$@"; else "$@"; fi; }
ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

# 1. The sample.
cp "$top/examples/sample.tex" "$work/sample.tex"
t0=$(date +%s%N)
pin "$bin/big5tex" --times --cache "$work/cache" "$work/sample.tex" | grep -v '^big5tex:   ' | sed 's/^/cold: /'
cold=$(ms "$t0")
t0=$(date +%s%N)
pin "$bin/big5tex" --times --cache "$work/cache" "$work/sample.tex" | sed 's/^/warm: /'
warm=$(ms "$t0")
mkdir "$work/tex" && cd "$work/tex"
"$bin/scrivo" "$work/sample.tex" sample.tex </dev/null >/dev/null
t0=$(date +%s%N)
TEXINPUTS="$top/tex:" pin tex -8bit -interaction=batchmode sample.tex >/dev/null
tex=$(ms "$t0")

# 2. The report, in Big5 for big5tex and in UTF-8 with xeCJK for XeLaTeX.
"$top/pipeline/tests/make_report.sh" "$work/report"
pin "$bin/big5tex" --cache "$work/cache" "$work/report/report.tex" >/dev/null
t0=$(date +%s%N)
pin "$bin/big5tex" --times --cache "$work/cache" "$work/report/report.tex" >"$work/report.out"
report=$(ms "$t0")
sed 's/^/report: /' "$work/report.out"
passes=$((1 + $(grep -c 'running latex again' "$work/report.out" || true)))
"$top/pipeline/tests/make_report.sh" "$work/xe" utf8
sed -i 's/\\usepackage{big5mark}/\\usepackage{xeCJK}\\setCJKmainfont{AR PL UMing TW}/' "$work/xe/report.tex"
cd "$work/xe"
xe() { pin xelatex -interaction=batchmode -halt-on-error report.tex >/dev/null || { echo "big5tex.sh: XeLaTeX failed" >&2; exit 1; }; }
xe  # the first run fills XeLaTeX's font caches, as big5tex's first run filled its own
rm -f report.aux report.toc report.bbl
t0=$(date +%s%N)
xe
pin bibtex report >/dev/null
for ((k = 1; k < passes; k++)); do xe; done
xelatex_ms=$(ms "$t0")
[ -s report.pdf ] || { echo "big5tex.sh: XeLaTeX wrote no PDF" >&2; exit 1; }

echo "big5tex on the sample: ${cold} ms with an empty font cache, ${warm} ms with it filled; tex alone ${tex} ms"
echo "big5tex on the report: ${report} ms warm ($passes LaTeX runs and BibTeX); XeLaTeX with xeCJK: ${xelatex_ms} ms for the same passes"
awk -v c="$cold" -v w="$warm" -v t="$tex" -v r="$report" -v x="$xelatex_ms" 'BEGIN {
  printf "ratio warm / cold: %.2f; warm / tex: %.1f; report / XeLaTeX: %.2f\n", w / c, w / (t > 0 ? t : 1), r / (x > 0 ? x : 1)
  exit !(w < 1000) }'
