#!/usr/bin/env bash
# scrivo.sh [BIN_DIR] [MB]: times scrivo on a Big5 source of MB megabytes (default 200) against
# `cat SRC > DST` on the same file in the same run, and prints the ratio (the aim is at most 2).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$top/build/bin}
mb=${2:-200}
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
seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
best() {  # best of three runs, each writing a fresh output
  local b="" t
  for _ in 1 2 3; do
    rm -f "$work/dst.tex"
    t=$(seconds "$@")
    if [ -z "$b" ] || (( $(echo "$t < $b" | bc -l) )); then b=$t; fi
  done
  echo "$b"
}
run_cat() { cat "$src" > "$work/dst.tex"; }
run_scrivo() { "$scrivo" "$src" "$work/dst.tex" </dev/null >/dev/null; }

cat "$src" > /dev/null  # both runs start from a warm page cache
t_cat=$(best run_cat)
t_scrivo=$(best run_scrivo)
ratio=$(echo "$t_scrivo / $t_cat" | bc -l)
printf 'source: %s bytes, output: %s bytes\n' "$(stat -c %s "$src")" "$(stat -c %s "$work/dst.tex")"
printf 'cat:    %.3f s\nscrivo: %.3f s\nratio:  %.2f x cat (aim: at most 2)\n' "$t_cat" "$t_scrivo" "$ratio"
