#!/usr/bin/env bash
# lumora-print.sh [BIN_DIR]: prints a 100-page TeX document at 600 dpi with lumora (the Print command,
# from the command to the last page handed to CUPS) and with dvips + lpr of the same DVI file to the
# same queue, in the same run, and prints the time ratio lumora / (dvips + lpr) (the aim is at most 1).
# Best of three runs each. The queue is a file queue of a CUPS server the benchmark starts on its own
# socket and stops by its process id; the machine's own printers are left alone. KEEP_BENCH=1 keeps the
# work folder (named on standard error) for a look at the server's logs and the printed file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$top/bench/lib.sh"
bin=$(cd "${1:-$top/build/bin}" && pwd)
driver=$bin/lumora-print-bench
[ -x "$driver" ] || { echo "lumora-print.sh: no $driver; build first" >&2; exit 1; }
command -v /usr/sbin/cupsd lpadmin lpr dvips >/dev/null || { echo "lumora-print.sh: needs cupsd, lpadmin, lpr and dvips" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-print-bench.XXXXXX")
chmod 755 "$work"
cupsd_pid=""
cleanup() {
  if [ -n "$cupsd_pid" ]; then kill "$cupsd_pid" 2>/dev/null || true; wait "$cupsd_pid" 2>/dev/null || true; fi
  [ -n "${KEEP_BENCH:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
[ -n "${KEEP_BENCH:-}" ] && echo "$work" >&2
cd "$work"

# A hundred pages of running text in roman, bold and italic with some mathematics.
bench_doc . doc "$(bench_paragraphs_loop 1070)"
bench_pages doc.dvi 100
fonts=$(dvitype doc.dvi | sed -n 's/^Font [0-9]*: \([a-z0-9]*\)---.*/\1/p' | sort -u)
# shellcheck disable=SC2086
"$top/scripts/make-pk-fonts" "$work/pk" "96 600" $fonts
cat >lumora.ini <<'INI'
printerdpi 600
screendpi 96
papersize 8.5 11
pkdir pk/dpi$d
ttfdir none
tfmdir none
hoff 1
voff 1
INI
export TEXMFVAR="$work/pk/texmf-var" TEXMFCACHE="$work/pk/texmf-var" TEXMFHOME="$work/pk/texmf-home"
export PKFONTS="$work/pk/dpi600" MKTEXPK=0

# The server: configuration, spool and logs here; one file queue that keeps what it gets, at 600 dpi.
mkdir -p cups/root/ppd cups/spool/tmp cups/cache cups/state cups/log out
chmod 755 cups out
c=$work/cups
cat >cups/root/cupsd.conf <<CONF
Listen $c/cups.sock
LogLevel warn
WebInterface No
Browsing No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >cups/root/cups-files.conf <<CONF
FileDevice Yes
ServerRoot $c/root
RequestRoot $c/spool
TempDir $c/spool/tmp
CacheDir $c/cache
StateDir $c/state
ErrorLog $c/log/error_log
AccessLog $c/log/access_log
PageLog $c/log/page_log
Printcap $c/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
CONF
cat >file600.ppd <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PDFFILE.PPD"
*Manufacturer: "Lumora bench"
*Product: "(PDF file)"
*ModelName: "PDF file"
*ShortNickName: "PDF file"
*NickName: "PDF file 600 dpi"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/pdf 0 gziptoany"
*cupsFilter2: "application/postscript application/postscript 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: Letter
*ImageableArea Letter/US Letter: "0 0 612 792"
*DefaultPaperDimension: Letter
*PaperDimension Letter/US Letter: "612 792"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 20 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 600dpi/600 DPI: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
PPD
/usr/sbin/cupsd -f -c "$c/root/cupsd.conf" -s "$c/root/cups-files.conf" &
cupsd_pid=$!
export CUPS_SERVER=$c/cups.sock CUPS_SERVERROOT=$c/root HOME=$work QT_QPA_PLATFORM=offscreen
unset PRINTER LPDEST
for _ in $(seq 100); do lpstat -r 2>/dev/null | grep -q 'is running' && break; sleep 0.05; done
lpadmin -p bench -E -v "file://$work/out/job" -P file600.ppd 2>/dev/null
lpadmin -d bench

drain() { for _ in $(seq 600); do [ -z "$(lpstat -o bench)" ] && return 0; sleep 0.05; done; return 1; }

best_lumora() {
  local b=1e9 t
  for _ in 1 2 3; do
    drain
    t=$("$driver" doc.dvi 2>"$work/driver.err") || { cat "$work/driver.err" >&2; exit 1; }
    b=$(echo "$t $b" | awk '{print ($1 < $2 ? $1 : $2)}')
  done
  echo "$b"
}
best_peer() {
  local b=1e9 t0 t1
  for _ in 1 2 3; do
    drain
    t0=$(date +%s.%N)
    dvips -q -D 600 -o doc.ps doc.dvi && lpr -P bench -T doc.dvi doc.ps
    t1=$(date +%s.%N)
    b=$(echo "$t0 $t1 $b" | awk '{d = $2 - $1; print (d < $3 ? d : $3)}')
  done
  echo "$b"
}

tl=$(best_lumora)
drain
pdfinfo "$work/out/job" 2>/dev/null | grep -q "^Pages: *100$" || { echo "lumora-print.sh: lumora's job did not reach the queue with 100 pages" >&2; exit 1; }
tp=$(best_peer)
drain
awk -v l="$tl" -v p="$tp" \
  'BEGIN { printf "lumora print, 100 pages at 600 dpi: %.3f s; dvips + lpr: %.3f s; ratio %.2f (aim <= 1)\n", l, p, l / p }'
