#!/usr/bin/env bash
# lumora.sh [BIN_DIR] [RUNS] [TURNS]: lumora against xdvi on one Xvfb screen (1400x1400, 96 dpi), on the
# sample and on a 100-page TeX-made document. window-timer (bench/window_timer.cpp) runs each viewer and
# reads what the screen shows through DAMAGE: start-up is from the fork to the last drawing before the
# screen stays unchanged, best of RUNS (default 7) started in turn with xdvi's; a page turn is from the
# key sent through XTEST (lumora: Next Page of the Page menu, opened untimed with Alt+P; xdvi: its key
# n) to the last drawing of the repaint, the median of TURNS (default 30). Both draw the same METAFONT
# PK files at 96 dpi, shrink 1, and nothing makes fonts while timed. The aims: lumora's start-up no
# slower than xdvi's (ratio at most 1) and its page turn at most 16 ms, one frame at 60 Hz. Last, the
# steps of lumora's start-up from one traced run (see steps below).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$top/bench/lib.sh"
bin=$(cd "${1:-$top/build/bin}" && pwd)
runs=${2:-7}
turns=${3:-30}
for p in lumora lumora-render scrivo window-timer; do
  [ -x "$bin/$p" ] || { echo "lumora.sh: no $bin/$p; build first (window-timer needs scripts/install-deps)" >&2; exit 1; }
done
for p in Xvfb xdvi xdvi.bin tex dvitype; do
  command -v "$p" >/dev/null || { echo "lumora.sh: $p is not installed (scripts/install-deps)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-bench.XXXXXX")
xvfb=""
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# The sample as the main job makes it (Scrivo, TeX, the settings of examples/lumora.ini).
"$top/viewer/render/render-sample" "$bin" "$work/sample" >/dev/null
mkdir sample/ttf sample/tfm

# A hundred pages of running text in roman, bold and italic with some mathematics, nine paragraphs a
# page.
mkdir doc doc/ttf doc/tfm
bench_doc doc doc "$(bench_pages_loop 100)"
bench_pages doc/doc.dvi 100
cat >doc/lumora.ini <<'INI'
printerdpi 300
screendpi 96
papersize 8.5 11
pkdir pk/dpi$d
ttfdir ttf
tfmdir tfm
hoff 1
voff 1
INI

# The fonts of both documents at 96 dpi, made before anything is timed: lumora reads them under its
# pkdir, xdvi through PKFONTS, and neither may make any of its own.
fonts=$( (dvitype sample/sample.dvi; dvitype doc/doc.dvi) | sed -n 's/^Font [0-9]*: \([A-Za-z0-9]*\)---.*/\1/p' |
  sort -u)
# shellcheck disable=SC2086
"$top/scripts/make-pk-fonts" "$work/pk" 96 $fonts
rm -rf sample/pk && ln -s "$work/pk" sample/pk && ln -s "$work/pk" doc/pk
export TEXMFVAR="$work/pk/texmf-var" TEXMFCACHE="$work/pk/texmf-var" TEXMFHOME="$work/pk/texmf-home"
export PKFONTS="$work/pk/dpi96" MKTEXPK=0 HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# The screen.
bench_xvfb

# xdvi as Debian runs it (/usr/bin/xdvi, a Perl wrapper), and its program xdvi.bin given the resources
# the wrapper finds for it.
xdviapp=$(dirname "$(kpsewhich -progname=xdvi --format='other text files' XDvi)")
xdvi_args() {  # PAPER: the options that draw at 96 dpi, unshrunk, from the PK files alone
  echo "-geometry 1400x1400+0+0 -p 96 -s 1 -mfmode atarins -notype1fonts -nomakepk -paper $1"
}

timer() {  # DIR OUTPUT WINDOW-TIMER-ARGS... -- PROGRAM ARGS...: one timed run in DIR
  local dir=$1 out=$2
  shift 2
  (cd "$dir" && "$bin/window-timer" "$@" >"$out" 2>"$out.err") || {
    echo "lumora.sh: window-timer $* failed:" >&2
    cat "$out.err" >&2
    exit 1
  }
}

field() {  # FILE NAME: the figures of lines "NAME T", one a line
  sed -n "s/^$2 //p" "$1"
}

best() { sort -g | head -1; }
quartiles() {  # the first quartile, the median and the third quartile of figures one a line
  sort -g | awk '
    function q(f,  i, k) { i = 1 + (NR - 1) * f; k = int(i); return v[k] + (i - k) * (v[k + 1] - v[k]) }
    { v[NR] = $1 } END { v[NR + 1] = v[NR]; print q(0.25), q(0.5), q(0.75) }'
}

report() {  # LABEL DIR DVI PAPER XDVI-TURN-KEYS: the figures of DIR/DVI, kept in files named after DIR
  local label=$1 name=$2 dir=$2 dvi=$3 paper=$4 xkeys=$5
  # shellcheck disable=SC2207
  local xa=($(xdvi_args "$paper"))
  : >"$name.lumora" && : >"$name.xdvi" && : >"$name.xdvibin"
  # An untimed start of each first, so that every timed one finds the files in the page cache.
  timer "$dir" "$work/run.out" -- "$bin/lumora" "$dvi"
  timer "$dir" "$work/run.out" -- xdvi "${xa[@]}" "$dvi"
  for _ in $(seq "$runs"); do
    timer "$dir" "$work/run.out" -- "$bin/lumora" "$dvi"
    field run.out drawn >>"$name.lumora"
    timer "$dir" "$work/run.out" -- xdvi "${xa[@]}" "$dvi"
    field run.out drawn >>"$name.xdvi"
    timer "$dir" "$work/run.out" -- env XFILESEARCHPATH="$xdviapp/%N:%D" xdvi.bin -name xdvi "${xa[@]}" "$dvi"
    field run.out drawn >>"$name.xdvibin"
  done
  timer "$dir" "$work/$name.lturns" --turns "$turns" --open-key alt+p --turn-key n -- "$bin/lumora" "$dvi"
  timer "$dir" "$work/$name.xturns" --turns "$turns" --turn-key "$xkeys" -- \
    env XFILESEARCHPATH="$xdviapp/%N:%D" xdvi.bin -name xdvi "${xa[@]}" "$dvi"
  local l x xb lt xt
  l=$(best <"$name.lumora")
  x=$(best <"$name.xdvi")
  xb=$(best <"$name.xdvibin")
  lt=$(field "$name.lturns" turn | quartiles)
  xt=$(field "$name.xturns" turn | quartiles)
  awk -v n="$label" -v l="$l" -v x="$x" -v xb="$xb" -v r="$runs" 'BEGIN {
    printf "%s: lumora start-up %.1f ms, xdvi %.1f ms, ratio %.2f (aim <= 1; best of %d)\n", n, l, x, l / x, r
    printf "%s:   against xdvi.bin without its Perl wrapper, %.1f ms: ratio %.2f\n", n, xb, l / xb }'
  echo "$lt $xt" | awk -v n="$label" -v k="$turns" '{
    printf "%s: lumora page turn median %.1f ms (goal 16; quartiles %.1f-%.1f, %d turns)\n", n, $2, $1, $3, k
    printf "%s:   xdvi'"'"'s page turn (key n) median %.1f ms (quartiles %.1f-%.1f)\n", n, $5, $4, $6 }'
}

# Where lumora's start-up goes: the steps it traces (LUMORA_TRACE_START, on the clock window-timer
# --trace gives the fork on), each from the fork, in the fastest of three traced runs, with the last
# drawing.
steps() {  # LABEL DIR DVI
  local label=$1 dir=$2 dvi=$3 fastest="" best_drawn=""
  for k in 1 2 3; do
    (cd "$dir" && LUMORA_TRACE_START=1 "$bin/window-timer" --trace -- "$bin/lumora" "$dvi" \
      >"$work/steps$k.out" 2>"$work/steps$k.err") || {
      echo "lumora.sh: a traced start of lumora failed:" >&2
      cat "$work/steps$k.err" >&2
      exit 1
    }
    local d
    d=$(field "$work/steps$k.out" drawn)
    if [ -z "$fastest" ] || awk -v a="$d" -v b="$best_drawn" 'BEGIN { exit !(a < b) }'; then
      fastest=$k best_drawn=$d
    fi
  done
  awk -v n="$label" -v d="$best_drawn" '
    /^fork at / { f = $3 }
    /^lumora: start / {
      s = $3; for (i = 4; i < NF; ++i) s = s " " $i
      line = line sprintf("%s%s %.1f", line == "" ? "" : ", ", s, $NF - f)
    }
    END { printf "%s: start-up steps, ms from the fork: %s; drawn %.1f\n", n, line, d }' "$work/steps$fastest.err"
}

echo "Xvfb 1400x1400 at 96 dpi, $(nproc) cores; start-up best of $runs, page turns $turns"
report sample sample sample.dvi a4 n,p
steps sample sample sample.dvi
report "100 pages" doc doc.dvi us n
steps "100 pages" doc doc.dvi
