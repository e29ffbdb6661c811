#!/usr/bin/env bash
# scrivo.sh [BIN_DIR] [MB]: times scrivo on a Big5 source of MB megabytes (default 50) against
# `dd bs=1M` copying scrivo's own output in the same run, and prints the ratio (the aim is at most 1.5),
# once on all cores and once with `taskset -c 0,1` (2 cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$top/build/bin}
mb=${2:-50}
scrivo=$bin/scrivo
[ -x "$scrivo" ] || { echo "scrivo.sh: no $scrivo; build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/scrivo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A Brevon document: TeX markup and Latin text between lines of Chinese, some of whose second bytes
# are TeX's special characters, about two thirds of the bytes in two-byte characters.
/usr/bin/python3 - "$work/src.tex" "$mb" <<'PY'
import random, sys
path, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(5)
trails = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
lines = []
for i in range(4000):
    if i % 10 == 0:
        lines.append(b"\\section{Part %d} 100%% \\emph{done} $x^2_i$ ~ \\# {}\n" % i)
    chars = bytearray()
    for _ in range(rng.randint(20, 40)):
        chars += bytes([rng.randint(0xA4, 0xF9), rng.choice(trails)])
        if rng.random() < 0.05:
            chars += b", and "
    lines.append(bytes(chars) + b"\n")
block = b"".join(lines)
target = mb * 1000 * 1000
with open(path, "wb") as f:
    written = 0
    while written + len(block) <= target:
        f.write(block)
        written += len(block)
    f.write(block[: target - written].rsplit(b"\n", 1)[0] + b"\n")
PY

src=$work/src.tex
now() { echo "$EPOCHREALTIME"; }
elapsed() {  # elapsed COMMAND...: seconds for one run that writes a fresh output
  local t0 t1
  rm -f "$work/dst.tex"
  t0=$(now); "$@" </dev/null >/dev/null; t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }'
}
smaller() { awk -v t="$1" -v b="$2" 'BEGIN { exit !(b == "" || t < b) }'; }

"$scrivo" "$src" "$work/out.tex" </dev/null >/dev/null  # the output that dd copies
printf 'source: %s bytes, output: %s bytes\n' "$(stat -c %s "$src")" "$(stat -c %s "$work/out.tex")"
compare() {  # compare LABEL [PREFIX...]: medians of seven runs each, taking turns, under PREFIX
  local label=$1; shift
  local d=() s=() t i
  cat "$src" "$work/out.tex" > /dev/null  # a warm page cache for both
  for i in 1 2 3 4 5 6 7; do
    d+=("$(elapsed "$@" dd if="$work/out.tex" of="$work/dst.tex" bs=1M status=none)")
    s+=("$(elapsed "$@" "$scrivo" "$src" "$work/dst.tex")")
  done
  t_dd=$(printf '%s\n' "${d[@]}" | sort -g | sed -n 4p)
  t_scrivo=$(printf '%s\n' "${s[@]}" | sort -g | sed -n 4p)
  awk -v l="$label" -v d="$t_dd" -v s="$t_scrivo" 'BEGIN {
    printf "%s: dd %.3f s, scrivo %.3f s, ratio %.2f x dd (aim: at most 1.5)\n", l, d, s, s / d }'
}
compare "all $(nproc) cores"
compare "2 cores" taskset -c 0,1
