/*
 * Turns a Big5 byte pair into its Unicode character by indexing a flat compiled-in table; pairs
 * outside the byte ranges give U+FFFD.
 */
#include <cstdint>

#include "big5/unicode.h"

namespace big5 {
namespace {

constexpr int kFirstLead = 0x81, kLastLead = 0xFE, kFirstTrail = 0x40, kLastTrail = 0xFE;
constexpr int kTrails = kLastTrail - kFirstTrail + 1;

constexpr char32_t kTable[] = {
#include "unicode_table.inc"
};
static_assert(sizeof kTable / sizeof kTable[0] == (kLastLead - kFirstLead + 1) * kTrails);

}  // namespace

char32_t Big5PairToUnicode(unsigned char lead, unsigned char trail) {
  if (lead < kFirstLead || lead > kLastLead || trail < kFirstTrail || trail > kLastTrail) return U'\uFFFD';
  // Rows are 191 entries long: A1 40 reads entry 32 * 191 + 0 = 6112.
  return kTable[(lead - kFirstLead) * kTrails + (trail - kFirstTrail)];
}

}  // namespace big5
