# shellcheck shell=bash
# What the benchmarks share; sourced, never run. Each function stops the benchmark with a message that
# names it (the script's own name, $0) when it fails.

# bench_doc DIR NAME LOOP [HEAD]: TeX makes DIR/NAME.dvi from the benchmarks' running text in roman,
# bold and italic with some mathematics: the paragraph \para (HEAD in bold first, by default "A
# paragraph of the benchmark.") as many times as LOOP, a TeX loop on \count1 from 0, sets it.
bench_doc() {
  local dir=$1 name=$2 loop=$3 head=${4:-A paragraph of the benchmark.}
  cat >"$dir/$name.tex" <<TEX
\\hsize=6.5in \\vsize=9in
\\def\\para{{\\bf $head} The quick brown fox jumps over the lazy dog; {\\it pack
my box with five dozen liquor jugs}, and sphinx of black quartz, judge my vow. Office affluent
\`\`quotes'' --- dashes, numbers 0123456789 and a formula \$x^2+y_i=\\alpha\\beta\$ in the line. Lorem
ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et
dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut
aliquip ex ea commodo consequat.\\par}
\\count1=0
$loop
\\bye
TEX
  (cd "$dir" && tex -interaction=batchmode "$name.tex" >/dev/null) ||
    { echo "${0##*/}: TeX failed on $dir/$name.tex" >&2; exit 1; }
}
# The loops: nine paragraphs a page for PAGES pages, and N paragraphs of running text.
bench_pages_loop() {  # PAGES
  printf '%s\n  %s' '\loop\para\para\para\para\para\para\para\para\para\vfill\eject' \
    "\\advance\\count1 by 1 \\ifnum\\count1<$1 \\repeat"
}
bench_paragraphs_loop() {  # N
  printf '%s' "\\loop\\para\\advance\\count1 by 1 \\ifnum\\count1<$1 \\repeat"
}

# bench_pages DVI PAGES: stops the benchmark unless dvitype counts PAGES pages in DVI.
bench_pages() {
  local pages
  pages=$(dvitype "$1" | grep -c 'beginning of page')
  [ "$pages" -eq "$2" ] || { echo "${0##*/}: the document has $pages pages, not $2" >&2; exit 1; }
}

# bench_xvfb: an Xvfb screen of 1400x1400 at 96 dpi, in the current folder (display, xvfb.log), as
# DISPLAY; its process is $xvfb, for the caller's trap to end.
bench_xvfb() {
  Xvfb -displayfd 3 -screen 0 1400x1400x24 -dpi 96 -nolisten tcp 3>display 2>xvfb.log &
  # shellcheck disable=SC2034 # the caller's trap ends it
  xvfb=$!
  # Xvfb writes its display number once it takes connections.
  for _ in $(seq 200); do
    [ -s display ] && break
    sleep 0.05
  done
  [ -s display ] || { echo "${0##*/}: Xvfb did not start; see xvfb.log" >&2; cat xvfb.log >&2; exit 1; }
  DISPLAY=":$(head -1 display)"
  export DISPLAY
}
