#!/usr/bin/env bash
# page-text.sh [BIN_DIR] [RUNS]: the viewer engine's text reader and search on a 100-page TeX-made
# document, against dvitype reading the same file in the same run. page-text-bench loads the document
# once (its fonts untimed), then reads the text of all 100 pages and searches it for a word, RUNS times
# each (default 21); dvitype -output-level=4 lists the whole file RUNS times. Medians are printed, and
# each time as a ratio to dvitype's. The aims: the text of the 100 pages in under 100 ms, a search in
# under 50 ms.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$top/bench/lib.sh"
bin=$(cd "${1:-$top/build/bin}" && pwd)
runs=${2:-21}
[ -x "$bin/page-text-bench" ] || { echo "page-text.sh: no $bin/page-text-bench; build first" >&2; exit 1; }
for p in tex dvitype; do
  command -v "$p" >/dev/null || { echo "page-text.sh: $p is not installed (scripts/install-deps)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/page-text-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The document of bench/lumora.sh: a hundred pages of running text in roman, bold and italic with some
# mathematics, nine paragraphs a page.
bench_doc . doc "$(bench_pages_loop 100)"
bench_pages doc.dvi 100
"$top/scripts/make-pk-fonts" pk 96 cmr10 cmbx10 cmti10 cmmi10 cmmi7 cmr7 cmsy10 >/dev/null
mkdir ttf
ln -s /usr/share/texlive/texmf-dist/fonts/tfm/public/cm tfm
cat >lumora.ini <<'INI'
printerdpi 300
screendpi 96
papersize 8.5 11
pkdir pk/dpi$d
ttfdir ttf
tfmdir tfm
hoff 1
voff 1
INI

report=$("$bin/page-text-bench" lumora.ini "$runs" doc.dvi "liquor jugs")
echo "$report"
dvitype_ms=$(python3 - "$runs" <<'PY'
import subprocess, sys, time
runs = int(sys.argv[1])
times = []
for _ in range(runs):
    t = time.perf_counter()
    subprocess.run(["dvitype", "-output-level=4", "doc.dvi"], stdout=subprocess.DEVNULL, check=True)
    times.append((time.perf_counter() - t) * 1000)
times.sort()
print("%.2f" % times[len(times) // 2])
PY
)
read_ms=$(echo "$report" | awk '/^read_ms/ {print $2}')
search_ms=$(echo "$report" | awk '/^search_ms/ {print $2}')
echo "dvitype_ms $dvitype_ms"
awk -v r="$read_ms" -v s="$search_ms" -v d="$dvitype_ms" 'BEGIN {
  printf "text of 100 pages: %.2f ms, %.3f x dvitype (aim: under 100 ms)\n", r, r / d
  printf "search:            %.2f ms, %.3f x dvitype (aim: under 50 ms)\n", s, s / d
}'
