// What big5tex takes from the machine when the command line does not say: its data beside the program
// (the marker macros in ../share, as in the build tree and in an installed tree, wherever it was moved),
// and an installed Traditional-Chinese TrueType font found through fontconfig.
#pragma once

#include <optional>
#include <string>

namespace pipeline {

// The share folder beside the running program's own folder: <prefix>/share for <prefix>/bin/big5tex.
std::string ShareFolder();

struct InstalledFont {
  std::string file;
  std::string face;    // the face's number in a font collection; empty for a single font
  std::string family;  // as fontconfig names it
};

// The first of the families of `kChineseFamilies` that fontconfig knows, its file and face.
inline constexpr const char* kChineseFamilies[] = {"AR PL Mingti2L Big5", "AR PL UMing TW"};
std::optional<InstalledFont> FindChineseFont();

}  // namespace pipeline
