#!/usr/bin/env bash
# fontiva.sh [BIN_DIR]: makes all 55 subfonts of AR PL Mingti2L (given a Big5 map, as the tests give it)
# and, in the same run, times fontTools reading every glyph's outline of the same font; prints the
# ratio (the aim is at most 0.1).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$top/build/bin}
fontiva=$bin/fontiva
ttf=/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf
[ -x "$fontiva" ] || { echo "fontiva.sh: no $fontiva; build first" >&2; exit 1; }
[ -f "$ttf" ] || { echo "fontiva.sh: no $ttf (Debian package fonts-arphic-bsmi00lp)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/fontiva-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$top/fontgen/tests/make_fixtures.py" "$work" "$ttf"
font=$work/bsmi.ttf

# fontTools: open the font and decode every glyph's outline, composites resolved; timed from the
# opening of the font, so the interpreter's start and the imports are not counted against it.
read_fonttools() {
  /usr/bin/python3 - "$font" <<'PY'
import sys, time
from fontTools.ttLib import TTFont
t0 = time.perf_counter()
font = TTFont(sys.argv[1])
glyf = font["glyf"]
points = 0
for name in font.getGlyphOrder():
    coordinates, ends, flags = glyf[name].getCoordinates(glyf)
    points += len(coordinates)
print("%.6f %d %d" % (time.perf_counter() - t0, len(font.getGlyphOrder()), points))
PY
}

make_all() {
  for s in $(seq 1 55); do
    "$fontiva" "$font" "$s" Mingti 4000 > "$work/Mingti$(printf %02d "$s").txt"
  done
}

seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
min() { if [ -z "$1" ] || (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }

cat "$font" > /dev/null  # both start from a warm page cache
t_fontiva="" t_fonttools="" glyphs="" points=""
for _ in 1 2 3; do
  t_fontiva=$(min "$t_fontiva" "$(seconds make_all)")
  read -r t glyphs points < <(read_fonttools)
  t_fonttools=$(min "$t_fonttools" "$t")
done
ratio=$(echo "$t_fontiva / $t_fonttools" | bc -l)
printf 'font: %s glyphs, %s points; subfonts: %s bytes of text\n' "$glyphs" "$points" \
  "$(cat "$work"/Mingti*.txt | wc -c)"
printf 'fontTools reading every outline: %.3f s\nfontiva, all 55 subfonts:        %.3f s\n' \
  "$t_fonttools" "$t_fontiva"
printf 'ratio: %.3f x the fontTools read (aim: at most 0.1)\n' "$ratio"
