/*
 * Asks fontconfig for each family of kChineseFamilies in turn and returns the first listed font
 * that has a file, so the order of that array is the order of preference. The configuration is
 * loaded for this call and released on every way out.
 */
#include "pipeline/installed.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace pipeline {

std::optional<InstalledFont> FindChineseFont() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return std::nullopt;
  const std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> owned(config, &FcConfigDestroy);
  for (const char* family : kChineseFamilies) {
    // A listing, not a match: fontconfig's match always gives some font, even one without Chinese.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, static_cast<char*>(nullptr));
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::optional<InstalledFont> found;
    for (int k = 0; fonts != nullptr && k < fonts->nfont && !found; ++k) {
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(fonts->fonts[k], FC_FILE, 0, &file) != FcResultMatch) continue;
      FcPatternGetInteger(fonts->fonts[k], FC_INDEX, 0, &index);
      InstalledFont f;
      // `file` points into the font set, so the path is copied into a string before
      // FcFontSetDestroy runs.
      f.file = reinterpret_cast<const char*>(file);
      f.family = family;
      const std::string name = f.file;
      // Only a collection needs a face number: index 1 of a .ttc gives "1", a .ttf leaves the face
      // empty.
      if (name.size() > 4 && (name.ends_with(".ttc") || name.ends_with(".TTC")))
        f.face = std::to_string(index);
      found = f;
    }
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    if (found) return found;
  }
  return std::nullopt;
}

}  // namespace pipeline
