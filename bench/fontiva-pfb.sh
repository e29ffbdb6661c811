#!/usr/bin/env bash
# fontiva-pfb.sh [BIN_DIR]: all 55 subfonts of AR PL Mingti2L (given a Big5 map, as the tests give it)
# as PFB files, twice in the same run: fontiva --pfb directly, and fontiva's clear text assembled by
# t1asm -b. Prints both times (best of three) and the ratio; the direct path must be the faster one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$top/build/bin}
fontiva=$bin/fontiva
ttf=/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf
[ -x "$fontiva" ] || { echo "fontiva-pfb.sh: no $fontiva; build first" >&2; exit 1; }
command -v t1asm >/dev/null || { echo "fontiva-pfb.sh: no t1asm (Debian package t1utils)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/fontiva-pfb-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$top/fontgen/tests/make_fixtures.py" "$work" "$ttf"
font=$work/bsmi.ttf

direct() {
  for s in $(seq 1 55); do
    "$fontiva" --pfb "$font" "$s" Mingti 4000 >"$work/d$s.pfb"
  done
}
through_t1asm() {
  for s in $(seq 1 55); do
    "$fontiva" "$font" "$s" Mingti 4000 >"$work/c$s.t1"
    t1asm -b "$work/c$s.t1" "$work/a$s.pfb"
  done
}
best() {
  local best=""
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s%N)
    "$1"
    t1=$(date +%s%N)
    local ms=$(((t1 - t0) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
d=$(best direct)
a=$(best through_t1asm)
# Both give the same fonts: the same charstrings once disassembled.
for s in 1 55; do
  cmp -s <(t1disasm "$work/d$s.pfb" | grep -v '^cleartomark') <(t1disasm "$work/a$s.pfb" | grep -v '^cleartomark') ||
    { echo "fontiva-pfb.sh: subfont $s differs from t1asm's" >&2; exit 1; }
done
echo "fontiva --pfb: ${d} ms for 55 subfonts; fontiva + t1asm -b: ${a} ms"
awk -v d="$d" -v a="$a" 'BEGIN { printf "ratio direct / t1asm: %.2f\n", d / a; exit !(d < a) }'
