#!/usr/bin/env bash
# lumora-view.sh [BIN_DIR] [RUNS] [TURNS]: the viewer's newer paths on one Xvfb screen (1400x1400, 96
# dpi), on a 100-page TeX-made document, timed by window-timer (bench/window_timer.cpp) through what the
# screen shows:
#   reload     the document replaced on disk by a version whose every page differs (renamed into place,
#              as a finished TeX run leaves it), from the rename to the last drawing of the new page;
#              the median of TURNS (default 20). Aim: 100 ms (the view reads a file renamed into place
#              at once; its 50 ms wait for quiet follows only a read that failed the check).
#   zoom       each zoom step (Ctrl++ up to 4, Ctrl+- down to 0.5, up to 1 again), from the key to the
#              last drawing; the fonts of every step are in the TeX Live cache and each step's engine
#              was made on a first round: the median of each step over the later rounds. Aim: 16 ms.
#   first page start-up to the first page drawn, with every PK font in the TeX Live cache (none under
#              pkdir), against xdvi finding the same files through kpathsea; best of RUNS (default 7)
#              started in turn. Aim: ratio at most 1.
#   scroll     continuous pages (lumora.ini's continuous 1): from each key to the last drawing, scrolling
#              down through the document a line at a time (the arrow key, TURNS x 10 presses, which
#              bring pages in and out at the window's edges) and a window's height at a time (Page Down,
#              TURNS presses, each crossing a page boundary): the median, the 95th percentile and the
#              slowest. Aim: 16 ms.
#   figures    page turns onto pages with an EPS figure and a TikZ picture whose Ghostscript drawings are
#              in the window's cache (the turns back over pages already shown): the median. Aim: 16 ms.
#   thumbnails the strip of every page (lumora.ini's thumbnails 1): from start-up to its last thumbnail
#              (the last drawing: each one added redraws the strip's scroll bar), and the first drawing
#              of the page in the window against the same start without the strip; best of RUNS. Aim:
#              the strip within 1 s, the first page's ratio at most 1.
# The PK files are METAFONT's, made before anything is timed, and nothing makes fonts while timed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$top/bench/lib.sh"
bin=$(cd "${1:-$top/build/bin}" && pwd)
runs=${2:-7}
turns=${3:-20}
for p in lumora window-timer; do
  [ -x "$bin/$p" ] || { echo "lumora-view.sh: no $bin/$p; build first (window-timer needs scripts/install-deps)" >&2; exit 1; }
done
for p in Xvfb xdvi.bin tex dvitype mktexpk; do
  command -v "$p" >/dev/null || { echo "lumora-view.sh: $p is not installed (scripts/install-deps)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-view-bench.XXXXXX")
xvfb=""
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# bench/lumora.sh's hundred pages, in two versions that differ on every page.
mkdir doc doc/ttf doc/tfm doc/none
for version in a b; do
  bench_doc doc "doc-$version" "$(bench_pages_loop 100)" "A paragraph of version $version."
done
bench_pages doc/doc-a.dvi 100
cp doc/doc-a.dvi doc/doc.dvi
# The replacement: the other version, renamed over the shown file.
cat >doc/swap <<'SH'
#!/bin/sh
cd "$(dirname "$0")"
if cmp -s doc.dvi doc-a.dvi; then from=doc-b.dvi; else from=doc-a.dvi; fi
cp "$from" .next.dvi && mv .next.dvi doc.dvi
SH
chmod +x doc/swap
ini() {  # PKDIR
  printf 'printerdpi 300\nscreendpi 96\npapersize 8.5 11\npkdir %s\nttfdir ttf\ntfmdir tfm\nhoff 1\nvoff 1\n' "$1"
}
# shellcheck disable=SC2016 # pkdir's own $d
ini 'pk/dpi$d' >doc/lumora.ini
mkdir cached cached/ttf cached/tfm cached/none
cp doc/doc-a.dvi cached/doc.dvi
# shellcheck disable=SC2016
ini 'none/dpi$d' >cached/lumora.ini

# The fonts: at 96 dpi under pkdir (make-pk-fonts), and at 96 dpi and every zoom step's resolution in
# the TeX Live cache of the run, made by mktexpk as the viewer's kpathsea look-up has it made (the
# screen's atarins mode, magnified).
fonts=$(dvitype doc/doc.dvi | sed -n 's/^Font [0-9]*: \([A-Za-z0-9]*\)---.*/\1/p' | sort -u)
# shellcheck disable=SC2086
"$top/scripts/make-pk-fonts" "$work/pk" 96 $fonts
ln -s "$work/pk" doc/pk
export TEXMFVAR="$work/texmf-var" TEXMFCACHE="$work/texmf-var" TEXMFCONFIG="$work/texmf-var"
export TEXMFHOME="$work/texmf-home"
mkdir -p "$TEXMFVAR"
for dpi in 48 72 96 120 144 192 288 384; do
  for font in $fonts; do
    # METAFONT stops on errors of a few fonts at the smallest sizes (cmmi7 and cmr7 at 48 dpi) and mktexpk
    # gives up: the viewer then draws them from their 96-dpi files, reduced, as a user's viewer would.
    (cd "$work" && mktexpk --mfmode atarins --bdpi 96 --mag "$dpi/96" --dpi "$dpi" "$font" >/dev/null 2>&1) ||
      [ "$dpi" -lt 96 ] || { echo "lumora-view.sh: mktexpk made no $font at $dpi dpi" >&2; exit 1; }
  done
done
# Ten pages of a LaTeX document with an EPS figure and a TikZ picture on each, their fonts made now.
mkdir figs
cat >figs/figure.eps <<'EPS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 200 100
0.2 0.5 0.8 setrgbcolor 10 10 180 80 rectfill
0 0 0 setrgbcolor /Helvetica findfont 24 scalefont setfont 30 45 moveto (Figure) show
showpage
EPS
cat >figs/doc.tex <<'TEX'
\documentclass{article}
\usepackage{graphicx,xcolor,tikz}
\begin{document}
\count1=0
\loop\advance\count1 by 1
\section{Page \the\count1}
Some text before the figure, in roman, to make the page a page of text and not only pictures.
\par\includegraphics[width=6cm]{figure.eps}\par
\begin{tikzpicture}\draw[thick,red] (0,0) circle (1cm); \fill[blue!40] (2,0) rectangle (3,1);\end{tikzpicture}
\newpage
\ifnum\count1<10 \repeat
\end{document}
TEX
(cd figs && latex -interaction=batchmode doc.tex >/dev/null 2>&1) || { echo "lumora-view.sh: latex failed on the figure pages" >&2; exit 1; }
printf 'printerdpi 300\nscreendpi 96\npapersize 8.5 11\npkdir none/dpi$d\nttfdir ttf\ntfmdir tfm\nhoff 1\nvoff 1\nkpathsea 1\n' >figs/lumora.ini
mkdir figs/ttf figs/tfm figs/none
(cd figs && "$bin/lumora-render" --ini lumora.ini --dpi 96 --output "$work/figs-%d.png" doc.dvi >/dev/null 2>&1) ||
  { echo "lumora-view.sh: lumora-render failed on the figure pages" >&2; exit 1; }

export MKTEXPK=0 HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM PKFONTS

bench_xvfb

xdviapp=$(dirname "$(kpsewhich -progname=xdvi --format='other text files' XDvi)")

timer() {  # DIR OUTPUT WINDOW-TIMER-ARGS... -- PROGRAM ARGS...: one timed run in DIR
  local dir=$1 out=$2
  shift 2
  (cd "$dir" && "$bin/window-timer" "$@" >"$out" 2>"$out.err") || {
    echo "lumora-view.sh: window-timer $* failed:" >&2
    cat "$out.err" >&2
    exit 1
  }
}
field() { sed -n "s/^$2 //p" "$1"; }
best() { sort -g | head -1; }
quartiles() {
  sort -g | awk '
    function q(f,  i, k) { i = 1 + (NR - 1) * f; k = int(i); return v[k] + (i - k) * (v[k + 1] - v[k]) }
    { v[NR] = $1 } END { v[NR + 1] = v[NR]; print q(0.25), q(0.5), q(0.75) }'
}

echo "Xvfb 1400x1400 at 96 dpi, $(nproc) cores; 100 pages; reloads $turns, start-up best of $runs"

# Reload.
timer doc "$work/reload.out" --turns "$turns" --turn-command "$work/doc/swap" -- "$bin/lumora" doc.dvi
field reload.out turn | quartiles | awk -v k="$turns" '{
  printf "reload: median %.1f ms (aim 100; quartiles %.1f-%.1f, %d reloads)\n", $2, $1, $3, k }'

# Zoom: a round is 14 steps from 1 back to 1; the first round makes each step's engine.
steps="1.25 1.5 2 3 4 3 2 1.5 1.25 1 0.75 0.5 0.75 1"
up=ctrl+shift+equal down=ctrl+minus
keys="$up,$up,$up,$up,$up,$down,$down,$down,$down,$down,$down,$down,$up,$up"
rounds=4
timer doc "$work/zoom.out" --turns $((14 * rounds)) --turn-key "$keys" -- "$bin/lumora" doc.dvi
worst=0
i=0
for step in $steps; do
  i=$((i + 1))
  first=$(field zoom.out turn | sed -n "${i}p")
  med=$(field zoom.out turn | awk -v i="$i" 'NR > 14 && (NR - 1) % 14 + 1 == i' | quartiles | cut -d' ' -f2)
  printf "zoom to %s: repaint median %.1f ms over %d rounds (first round, making each resolution's engine: %.1f ms)\n" \
    "$step" "$med" $((rounds - 1)) "$first"
  worst=$(awk -v a="$worst" -v b="$med" 'BEGIN { print (b > a ? b : a) }')
done
printf 'zoom: the slowest step median %.1f ms (aim 16)\n' "$worst"

# Continuous pages: a line at a time, then a window's height at a time.
mkdir cont cont/ttf cont/tfm
cp doc/doc-a.dvi cont/doc.dvi
ln -s "$work/pk" cont/pk
# shellcheck disable=SC2016
{ ini 'pk/dpi$d' && echo 'continuous 1'; } >cont/lumora.ini
for key in Down Next; do
  n=$turns
  [ "$key" = Down ] && n=$((turns * 10))
  timer cont "$work/scroll-$key.out" --turns "$n" --turn-key "$key" -- "$bin/lumora" doc.dvi
  field "scroll-$key.out" turn | sort -g | awk -v k="$key" -v n="$n" '
    { v[NR] = $1 } END {
      printf "scroll, continuous pages, %s: median %.1f ms, 95th percentile %.1f ms, slowest %.1f ms (aim 16; %d presses)\n",
        (k == "Down" ? "a line (arrow key)" : "a window (Page Down)"), v[int((NR + 1) / 2)], v[int(NR * 0.95 + 0.5)], v[NR], n }'
done

# Pages with a figure and a picture, Ghostscript's drawings of them already made: nine turns forward,
# each the first visit of its page (Ghostscript's work off the window's thread, the page drawn at once and
# again when the graphics are in), then nine back over the pages already drawn, timed.
fig_keys=$(printf 'n,%.0s' 1 2 3 4 5 6 7 8 9; printf 'p,%.0s' 1 2 3 4 5 6 7 8; printf p)
timer figs "$work/figs.out" --turns 18 --open-key alt+p --turn-key "$fig_keys" -- "$bin/lumora" doc.dvi
field figs.out turn | awk 'NR > 9' | quartiles | awk '{
  printf "page turn onto a page whose EPS figure and TikZ picture are drawn: median %.1f ms (aim 16; quartiles %.1f-%.1f)\n", $2, $1, $3 }'
field figs.out turn | awk 'NR <= 9' | quartiles | awk '{
  printf "page turn onto a page first drawn with its figure and picture: median %.1f ms (Ghostscript off the window'"'"'s thread)\n", $2 }'

# The strip of thumbnails: complete, and the page's first drawing with and without it. The first drawing
# of the page is the first of the screen that covers most of the view (a window's whole drawing).
mkdir thumbs thumbs/ttf thumbs/tfm
cp doc/doc-a.dvi thumbs/doc.dvi
ln -s "$work/pk" thumbs/pk
# shellcheck disable=SC2016
{ ini 'pk/dpi$d' && echo 'thumbnails 1'; } >thumbs/lumora.ini
first_drawing() {  # TRACE: the first damage of at least 800 x 800 pixels, in ms from the start
  sed -n 's/^ *\([0-9.]*\) damage \([0-9]*\)x\([0-9]*\)+.*/\1 \2 \3/p' "$1" |
    awk '$2 >= 800 && $3 >= 800 { print $1; exit }'
}
: >thumbs.done && : >thumbs.first && : >plain.first
timer thumbs "$work/run.out" -- "$bin/lumora" doc.dvi
for _ in $(seq "$runs"); do
  timer thumbs "$work/thumbs.out" --trace -- "$bin/lumora" doc.dvi
  if grep -q 'No thumbnails' thumbs.out.err; then
    echo "lumora-view.sh: the strip of thumbnails failed:" >&2
    grep 'No thumbnails' thumbs.out.err >&2
    exit 1
  fi
  field thumbs.out drawn >>thumbs.done
  first_drawing thumbs.out.err >>thumbs.first
  timer doc "$work/plain.out" --trace -- "$bin/lumora" doc-a.dvi
  first_drawing plain.out.err >>plain.first
done
awk -v d="$(best <thumbs.done)" -v r="$runs" 'BEGIN {
  printf "thumbnails: the strip of 100 pages complete %.1f ms after the start (aim 1000; best of %d)\n", d, r }'
awk -v t="$(best <thumbs.first)" -v p="$(best <plain.first)" 'BEGIN {
  printf "thumbnails: the page first drawn %.1f ms with the strip, %.1f ms without, ratio %.2f (aim <= 1)\n",
    t, p, t / p }'

# The first page with the fonts in the TeX Live cache, lumora against xdvi.bin.
xa="-geometry 1400x1400+0+0 -p 96 -s 1 -mfmode atarins -notype1fonts -nomakepk -paper us"
: >first.lumora && : >first.xdvi && : >first.pkdir
timer cached "$work/run.out" -- "$bin/lumora" doc.dvi
# shellcheck disable=SC2086
timer cached "$work/run.out" -- env XFILESEARCHPATH="$xdviapp/%N:%D" xdvi.bin -name xdvi $xa doc.dvi
for _ in $(seq "$runs"); do
  timer cached "$work/run.out" -- "$bin/lumora" doc.dvi
  field run.out drawn >>first.lumora
  # shellcheck disable=SC2086
  timer cached "$work/run.out" -- env XFILESEARCHPATH="$xdviapp/%N:%D" xdvi.bin -name xdvi $xa doc.dvi
  field run.out drawn >>first.xdvi
  # The same fonts under pkdir: what the look-up through kpathsea costs.
  timer doc "$work/run.out" -- "$bin/lumora" doc-a.dvi
  field run.out drawn >>first.pkdir
done
awk -v l="$(best <first.lumora)" -v x="$(best <first.xdvi)" -v r="$runs" 'BEGIN {
  printf "first page, fonts in the TeX Live cache: lumora %.1f ms, xdvi.bin %.1f ms, ratio %.2f (aim <= 1; best of %d)\n",
    l, x, l / x, r }'
awk -v p="$(best <first.pkdir)" 'BEGIN { printf "first page:   lumora with the same fonts under pkdir %.1f ms\n", p }'
