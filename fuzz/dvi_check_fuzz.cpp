// The DVI check, both page walks and the command decoder over every page, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dvi/check.h"
#include "dvi/commands.h"
#include "dvi/fontdef.h"
#include "dvi/pages.h"

namespace {

class Client : public dvi::DviCheckClient {
 public:
  // Moves curloc past the definition only when ReadFontDef succeeds; on failure it stays put and
  // the false result goes back to the check.
  bool DefineFont(const dvi::ByteReader& file, int32_t& curloc) override {
    dvi::FontDef def;
    int64_t next = 0;
    if (!dvi::ReadFontDef(file, curloc, def, next)) return false;
    curloc = static_cast<int32_t>(next);
    return true;
  }
  void Fail(const std::string& message) override { last = message; }
  std::string last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dvi::ByteReader r(std::span<const uint8_t>(data, size));
  dvi::DviValues v;
  Client client;
  if (!dvi::CheckDvi(r, v, client)) return 0;
  std::string error;
  // The result is ignored, so the page table is tried even when this walk fails.
  dvi::WalkBackPointers(r, v, error);
  std::vector<int32_t> table;
  if (!dvi::BuildPageTable(r, v, table, error)) return 0;
  // Neighbouring entries bound one page. Written as page + 1 < size(), the test also copes with an
  // empty table, where size() - 1 would wrap.
  for (size_t page = 0; page + 1 < table.size(); ++page) {
    for (int64_t at = table[page]; at < table[page + 1];) {
      dvi::Command c;
      if (!dvi::DecodeCommand(r, at, c)) break;
      at += c.length;
    }
  }
  return 0;
}
