// The Chinese TrueType font big5tex takes when the command line names none: an installed
// Traditional-Chinese face found through fontconfig.
#pragma once

#include <optional>
#include <string>

namespace pipeline {

struct InstalledFont {
  std::string file;
  std::string face;    // the face's number in a font collection; empty for a single font
  std::string family;  // as fontconfig names it
};

// The first of the families of `kChineseFamilies` that fontconfig knows, its file and face.
inline constexpr const char* kChineseFamilies[] = {"AR PL Mingti2L Big5", "AR PL UMing TW"};
std::optional<InstalledFont> FindChineseFont();

}  // namespace pipeline
