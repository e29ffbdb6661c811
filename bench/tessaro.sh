#!/usr/bin/env bash
# tessaro.sh [BIN_DIR] [MB]: makes a TeX-made DVI file of at least MB megabytes (default 50) full of
# Chinese markers, then times tessaro converting it against `cp` of the same file in the same run (best
# of five each) and prints the ratio (the aim is at most 3).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$top/build/bin}
mb=${2:-50}
tessaro=$bin/tessaro
[ -x "$tessaro" ] || { echo "tessaro.sh: no $tessaro; build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaro-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One block of text as Scrivo writes it: paragraphs of Chinese characters (\a and two bytes, special
# trail bytes escaped as digits) in short groups with Latin words between, some of them in bold. The
# document repeats the block \blocks times.
/usr/bin/python3 - "$work/block.tex" "$top/scripts" <<'PY'
import random, sys
sys.path.insert(0, sys.argv[2])
from big5_markers import tex_char
rng = random.Random(3)
trails = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
out = bytearray(b"\\def\\block{%\n")
for p in range(60):
    words = []
    for _ in range(rng.randint(30, 60)):
        group = b"".join(tex_char(rng.randint(0xA4, 0xF9), t)
                         for t in (rng.choice(trails) for _ in range(rng.randint(2, 6))))
        if rng.random() < 0.1:
            group = b"{\\bf " + group + b"}"
        words.append(group)
        if rng.random() < 0.2:
            words.append(b"and Latin text")
    out += b" ".join(words) + b"\\par\n"
out += b"}\n"
open(sys.argv[1], "wb").write(out)
PY

typeset() {  # typeset N: doc.dvi with the block N times
  printf '\\input big5mark\n\\input block\n\\count1=0\n\\loop\\block\\advance\\count1 by 1 \\ifnum\\count1<%d \\repeat\n\\bye\n' "$1" \
    > "$work/doc.tex"
  (cd "$work" && TEXINPUTS="$work:$top/tex:" tex -8bit -interaction=batchmode doc.tex >/dev/null) ||
    { echo "tessaro.sh: tex failed; see $work/doc.log" >&2; exit 1; }
}
typeset 4
per_block=$(( $(stat -c %s "$work/doc.dvi") / 4 ))
typeset $(( mb * 1000 * 1000 / per_block + 2 ))
src=$work/doc.dvi
printf 'ecmap cmbx heavy 655360\ntfmdir %s/\n' "$work" > "$work/tessaro.ini"

now() { echo "$EPOCHREALTIME"; }
elapsed() {  # elapsed COMMAND...: seconds for one run that writes a fresh output
  local t0 t1
  rm -f "$work/dst.dvi"
  t0=$(now); "$@"; t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }'
}
smaller() { awk -v t="$1" -v b="$2" 'BEGIN { exit !(b == "" || t < b) }'; }
run_cp() { cp "$src" "$work/dst.dvi"; }
run_tessaro() { "$tessaro" "$work/tessaro.ini" "$src" "$work/dst.dvi" >/dev/null; }

cat "$src" > /dev/null  # both start from a warm page cache
# Best of five each, the two taking turns so that both meet the same load of the machine.
t_cp="" t_tessaro=""
for _ in 1 2 3 4 5; do
  t=$(elapsed run_cp); if smaller "$t" "$t_cp"; then t_cp=$t; fi
  t=$(elapsed run_tessaro); if smaller "$t" "$t_tessaro"; then t_tessaro=$t; fi
done
printf 'source: %s bytes, target: %s bytes\n' "$(stat -c %s "$src")" "$(stat -c %s "$work/dst.dvi")"
awk -v c="$t_cp" -v t="$t_tessaro" 'BEGIN {
  printf "cp:      %.3f s\ntessaro: %.3f s\nratio:   %.2f x cp (aim: at most 3)\n", c, t, t / c }'
