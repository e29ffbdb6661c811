#include "fontgen/tounicode.h"

#include <cstdio>
#include <vector>

#include "big5/subfont.h"
#include "big5/unicode.h"

namespace fontgen {
namespace {

// The CMap format allows at most 100 entries in one beginbfchar block.
constexpr size_t kBlock = 100;

std::string Utf16Hex(char32_t u) {
  char buf[16];
  if (u < 0x10000) {
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(u));
  } else {
    const char32_t v = u - 0x10000;
    std::snprintf(buf, sizeof buf, "%04X%04X", static_cast<unsigned>(0xD800 + (v >> 10)),
                  static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
  }
  return buf;
}

}  // namespace

std::string ToUnicodeCMapName(const std::string& subfontname) { return subfontname + "-UTF16"; }

std::string SubfontToUnicodeCMap(int subfont, const std::string& cmapname) {
  std::vector<std::string> entries;
  for (int c = 0; c < big5::kSubfontSize; ++c) {
    const big5::Big5Pair p = big5::SubfontToBig5(subfont, c);
    // The walk runs on past the last lead byte of Big5 and through trail bytes no lead byte fills.
    if (!big5::InBig5Range(p.lead, p.trail)) continue;
    const char32_t u = big5::Big5PairToUnicode(p.lead, p.trail);
    if (u == U'\uFFFD') continue;
    char code[8];
    std::snprintf(code, sizeof code, "<%02X>", c);
    entries.push_back(std::string(code) + " <" + Utf16Hex(u) + ">\n");
  }
  // Readers (dvipdfmx among them) take a CMap resource by its DSC header.
  std::string out = "%!PS-Adobe-3.0 Resource-CMap\n";
  out += "%%DocumentNeededResources: ProcSet (CIDInit)\n%%IncludeResource: ProcSet (CIDInit)\n";
  out += "%%BeginResource: CMap (" + cmapname + ")\n";
  out += "%%Title: (" + cmapname + " Adobe UCS 0)\n%%Version: 1\n%%EndComments\n";
  out += "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";
  out +=
      "/CIDSystemInfo 3 dict dup begin\n/Registry (Adobe) def\n/Ordering (UCS) def\n/Supplement 0 def\nend "
      "def\n";
  out += "/CMapName /" + cmapname + " def\n/CMapType 2 def\n";
  out += "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  for (size_t i = 0; i < entries.size(); i += kBlock) {
    const size_t n = std::min(kBlock, entries.size() - i);
    out += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) out += entries[k];
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n%%EndResource\n%%EOF\n";
  return out;
}

}  // namespace fontgen
