// The trail bytes that TeX treats specially and the digits that stand for them. Scrivo writes a Big5
// character as \a, its lead byte and its trail byte; a trail byte that is one of { } ~ # % \ ^ _ would
// end or change the TeX text, so the digits 1 to 8 take its place. The converter and the viewer read
// the digits back from the marker's special.
#pragma once

#include <array>
#include <cstdint>

namespace big5 {

// The TeX-special trail bytes in the order of their digits: kTexSpecialTrails[i] is written as '1' + i.
inline constexpr std::array<uint8_t, 8> kTexSpecialTrails = {'{', '}', '~', '#', '%', '\\', '^', '_'};

namespace detail {
constexpr std::array<uint8_t, 256> MakeEscapeTable() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b);
  for (int i = 0; i < 8; ++i) t[kTexSpecialTrails[i]] = static_cast<uint8_t>('1' + i);
  return t;
}
constexpr std::array<uint8_t, 256> MakeUnescapeTable() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b);
  for (int i = 0; i < 8; ++i) t['1' + i] = kTexSpecialTrails[i];
  return t;
}
}  // namespace detail

// Byte to written byte: the digit for a TeX-special trail byte, any other byte itself.
inline constexpr std::array<uint8_t, 256> kEscapeTrail = detail::MakeEscapeTable();
// Written byte to byte: the TeX-special trail byte for a digit 1 to 8, any other byte itself.
inline constexpr std::array<uint8_t, 256> kUnescapeTrail = detail::MakeUnescapeTable();

// The byte written for a trail byte (a digit 1 to 8 for { } ~ # % \ ^ _; any other byte stays).
constexpr uint8_t EscapeTrail(uint8_t trail) { return kEscapeTrail[trail]; }

// The trail byte that an escaped trail byte stands for: the digits 1 to 8 stand for { } ~ # % \ ^ _;
// any other byte stands for itself.
constexpr uint8_t UnescapeTrail(uint8_t trail) { return kUnescapeTrail[trail]; }

}  // namespace big5
