#!/usr/bin/env bash
# tessaro.sh [BIN_DIR] [MB]: makes a TeX-made DVI file of at least MB megabytes (default 50) full of
# Chinese markers, then times tessaro converting it against `dd bs=1M` copying tessaro's own target in
# the same run (medians of seven, taking turns) and prints the ratio (the aim is at most 1.5), once on
# all cores and once with `taskset -c 0,1` (2 cores).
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
  t0=$(now); "$@" </dev/null >/dev/null; t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }'
}

"$tessaro" "$work/tessaro.ini" "$src" "$work/out.dvi" >/dev/null  # the target that dd copies
printf 'source: %s bytes, target: %s bytes\n' "$(stat -c %s "$src")" "$(stat -c %s "$work/out.dvi")"
compare() {  # compare LABEL [PREFIX...]: medians of seven runs each, taking turns, under PREFIX
  local label=$1; shift
  local d=() s=() i t_dd t_tessaro
  cat "$src" "$work/out.dvi" > /dev/null  # a warm page cache for both
  for i in 1 2 3 4 5 6 7; do
    d+=("$(elapsed "$@" dd if="$work/out.dvi" of="$work/dst.dvi" bs=1M status=none)")
    s+=("$(elapsed "$@" "$tessaro" "$work/tessaro.ini" "$src" "$work/dst.dvi")")
  done
  t_dd=$(printf '%s\n' "${d[@]}" | sort -g | sed -n 4p)
  t_tessaro=$(printf '%s\n' "${s[@]}" | sort -g | sed -n 4p)
  awk -v l="$label" -v d="$t_dd" -v s="$t_tessaro" 'BEGIN {
    printf "%s: dd %.3f s, tessaro %.3f s, ratio %.2f x dd (aim: at most 1.5)\n", l, d, s, s / d }'
}
compare "all $(nproc) cores"
compare "2 cores" taskset -c 0,1
