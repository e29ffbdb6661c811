#!/usr/bin/env bash
# lumora-render.sh [BIN_DIR]: renders every page of a 20-page TeX document to PNG at 300 and at 600 dpi
# with lumora-render and with dvipng (monochrome, the same PK files) in the same run, and prints the
# time ratio lumora-render / dvipng at each resolution (the aim is at most 0.25), on all cores and on two
# (taskset -c 0,1, both programs alike). Then the same for 20 pages of LaTeX in Times (mathptmx: virtual
# fonts over Type 1 fonts, which both programs draw through FreeType), and a modern set, some 20 LaTeX pages
# in colour with an EPS figure on every other one, each at 300 dpi on all cores, where the aim is at most
# 0.5; and the modern PostScript set, 20 pages in Times with colour, a TikZ picture on every page and an
# EPS figure on every other, against dvips + Ghostscript (dvipng cannot draw TikZ), Ghostscript run on
# all cores a page each as lumora-render does, aim at most 0.5. Best of three runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$top/bench/lib.sh"
bin=$(cd "${1:-$top/build/bin}" && pwd)
render=$bin/lumora-render
[ -x "$render" ] || { echo "lumora-render.sh: no $render; build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-render-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Twenty pages of running text in roman, bold and italic with some mathematics.
bench_doc . doc "$(bench_paragraphs_loop 214)"
bench_pages doc.dvi 20

fonts=$(dvitype doc.dvi | sed -n 's/^Font [0-9]*: \([a-z0-9]*\)---.*/\1/p' | sort -u)
# shellcheck disable=SC2086
"$top/scripts/make-pk-fonts" "$work/pk" "300 600" $fonts
cat >lumora.ini <<'INI'
printerdpi 300
screendpi 300
papersize 8.5 11
pkdir pk/dpi$d
ttfdir none
tfmdir none
hoff 0
voff 0
INI
export TEXMFVAR="$work/pk/texmf-var" TEXMFCACHE="$work/pk/texmf-var" TEXMFHOME="$work/pk/texmf-home"
export PKFONTS="$work/pk/dpi300:$work/pk/dpi600" MKTEXPK=0

best() {  # best of three wall-clock times of a command, in seconds
  local b=""
  for _ in 1 2 3; do
    rm -rf out && mkdir out
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    b=$(echo "$t0 $t1 ${b:-1e9}" | awk '{d = $2 - $1; print (d < $3 ? d : $3)}')
  done
  echo "$b"
}

for cores in all 2; do
  pin=()
  [ "$cores" = all ] || pin=(taskset -c 0,1)
  for dpi in 300 600; do
    tl=$(best "${pin[@]}" "$render" --ini lumora.ini --dpi "$dpi" --output out/l-%d.png doc.dvi)
    [ "$(ls out | wc -l)" -eq 20 ] || { echo "lumora-render.sh: lumora-render did not write 20 pages" >&2; exit 1; }
    td=$(best "${pin[@]}" dvipng --freetype0 -Q 1 -q -D "$dpi" -O 0in,0in -T 8.5in,11in -o out/d-%d.png doc.dvi)
    [ "$(ls out | wc -l)" -eq 20 ] || { echo "lumora-render.sh: dvipng did not write 20 pages" >&2; exit 1; }
    awk -v dpi="$dpi" -v l="$tl" -v d="$td" -v c="$cores" \
      'BEGIN { printf "lumora-render %d dpi, 20 pages, %s cores: %.3f s; dvipng: %.3f s; ratio %.2f (aim <= 0.25)\n", dpi, c, l, d, l / d }'
  done
done

# Twenty pages of LaTeX in Times: mathptmx's virtual fonts over the Type 1 fonts of the map files.
mkdir -p times
{
  printf '%s\n' '\documentclass{article}' '\usepackage{mathptmx}' '\begin{document}'
  for _ in $(seq 175); do
    printf '%s\n' '\textbf{A paragraph of Times.} The quick brown fox jumps over the lazy dog; \textit{pack' \
      'my box with five dozen liquor jugs}, and sphinx of black quartz, judge my vow. Office affluent' \
      "\`\`quotes'' --- dashes, numbers 0123456789. Lorem ipsum dolor sit amet, consectetur adipiscing" \
      'elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam.' ''
  done
  printf '%s\n' '\end{document}'
} >times/times.tex
(cd times && latex -interaction=batchmode times.tex >/dev/null) ||
  { echo "lumora-render.sh: latex failed on times.tex" >&2; exit 1; }
pages=$(dvitype times/times.dvi | grep -c 'beginning of page')
cat >times.ini <<'INI'
printerdpi 300
screendpi 300
papersize 8.5 11
pkdir pk/dpi$d
ttfdir none
tfmdir none
hoff 0
voff 0
kpathsea 1
INI
tl=$(best "$render" --ini times.ini --dpi 300 --output out/l-%d.png times/times.dvi)
[ "$(ls out | wc -l)" -eq "$pages" ] || { echo "lumora-render.sh: lumora-render did not write the Times pages" >&2; exit 1; }
td=$(best dvipng -q -D 300 -O 0in,0in -T 8.5in,11in -o out/d-%d.png times/times.dvi)
[ "$(ls out | wc -l)" -eq "$pages" ] || { echo "lumora-render.sh: dvipng did not write the Times pages" >&2; exit 1; }
awk -v l="$tl" -v d="$td" -v p="$pages" \
  'BEGIN { printf "lumora-render 300 dpi, %d pages of Times (virtual and Type 1 fonts), all cores: %.3f s; dvipng: %.3f s; ratio %.2f (aim <= 0.5)\n", p, l, d, l / d }'
# The modern set: xcolor's text, boxes and page colour on every page, graphicx's EPS figure on every other.
"$top/scripts/make-latex-fixtures" modern >/dev/null
cat >modern/modern.tex <<'TEX'
\documentclass{article}
\usepackage[dvipsnames]{xcolor}
\usepackage{graphicx}
\pagestyle{empty}
\begin{document}
\pagecolor{yellow!10}
\newcount\n \n=0
\loop
{\color{red}Red words} and {\color{ForestGreen}green words} in a line of running text that goes on
for a while. \colorbox{blue!20}{A box in colour.} Black text again, long enough to fill the line.
\ifnum\numexpr\n/11*11\relax=\n \par\includegraphics[width=3cm]{figure.eps}\par\fi
Some more text after the figure, in roman, to make the page a page of text and not only pictures.
\advance\n by 1 \ifnum\n<120 \repeat
\end{document}
TEX
(cd modern && latex -interaction=batchmode modern.tex >/dev/null 2>&1) || { echo "lumora-render.sh: latex failed on the modern set" >&2; exit 1; }
cp lumora.ini modern/
pages=$(dvitype modern/modern.dvi | grep -c '^[0-9]*: beginning of page' || true)
mfonts=$(dvitype modern/modern.dvi | sed -n 's/^Font [0-9]*: \([a-z0-9]*\)---.*/\1/p' | sort -u)
# shellcheck disable=SC2086
"$top/scripts/make-pk-fonts" "$work/pk" "300" $mfonts
cd modern
tl=$(best "$render" --ini lumora.ini --output out/l-%d.png modern.dvi)
td=$(best dvipng --freetype0 -Q 1 -q -D 300 -O 0in,0in -T 8.5in,11in -o out/d-%d.png modern.dvi)
awk -v l="$tl" -v d="$td" -v p="$pages" \
  'BEGIN { printf "lumora-render 300 dpi, %d modern pages (colour, EPS), all cores: %.3f s; dvipng: %.3f s; ratio %.2f (aim <= 0.5)\n", p, l, d, l / d }'
cd "$work"

# The modern PostScript set: Times, colour, a TikZ picture on every page, an EPS figure on every other.
"$top/scripts/make-latex-fixtures" tikz >/dev/null
cat >tikz/tikz.tex <<'TEX'
\documentclass{article}
\usepackage{mathptmx}
\usepackage{xcolor,graphicx,tikz}
\pagestyle{empty}
\begin{document}
\newcount\n \n=0
\loop
{\color{red}Red words} and {\color{blue}blue words} in a line of running Times that goes on for a while,
long enough to fill the line and the next one with text in roman before the picture.

\begin{tikzpicture}
\draw[thick,red] (0,0) rectangle (6,3);
\fill[blue!40] (3,1.5) ellipse (2 and 1);
\node[draw,fill=yellow] at (3,1.5) {Node \the\n};
\draw[->,thick] (0,0) -- (6,3);
\foreach \x in {0,...,6} \draw (\x,-0.2) -- (\x,0.2) node[below=4pt] {\x};
\end{tikzpicture}

\ifodd\n \includegraphics[width=3cm]{figure.eps}\par\fi
Some more text after the picture, in roman, to make the page a page of text and not only pictures.
Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore.
\newpage
\advance\n by 1 \ifnum\n<20 \repeat
\end{document}
TEX
(cd tikz && latex -interaction=batchmode tikz.tex >/dev/null 2>&1) || { echo "lumora-render.sh: latex failed on the TikZ set" >&2; exit 1; }
cp times.ini tikz/lumora.ini
pages=$(dvitype tikz/tikz.dvi | grep -c '^[0-9]*: beginning of page' || true)
cd tikz
cores=$(nproc)
peer() {  # dvips once, then Ghostscript a page each on all cores
  dvips -q -o out/tikz.ps tikz.dvi &&
    seq "$pages" | xargs -P "$cores" -I{} gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r300 -g2550x3300 \
      -dFirstPage={} -dLastPage={} -sOutputFile=out/g-{}.png out/tikz.ps
}
tl=$(best "$render" --ini lumora.ini --output out/l-%d.png tikz.dvi)
[ "$(ls out | wc -l)" -eq "$pages" ] || { echo "lumora-render.sh: lumora-render did not write the TikZ pages" >&2; exit 1; }
"$render" --ini lumora.ini --page 1 --output page.png tikz.dvi 2>undrawn.txt
[ ! -s undrawn.txt ] || { echo "lumora-render.sh: lumora-render left some of the TikZ set undrawn:" >&2; cat undrawn.txt >&2; exit 1; }
tp=$(best peer)
[ "$(ls out | wc -l)" -eq "$((pages + 1))" ] || { echo "lumora-render.sh: dvips + gs did not write the TikZ pages" >&2; exit 1; }
awk -v l="$tl" -v d="$tp" -v p="$pages" \
  'BEGIN { printf "lumora-render 300 dpi, %d modern pages (Times, colour, TikZ, EPS), all cores: %.3f s; dvips + gs: %.3f s; ratio %.2f (aim <= 0.5)\n", p, l, d, l / d }'
