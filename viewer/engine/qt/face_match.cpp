/*
 * Resolves a requested face to the family name and font file that fontconfig picks for it.
 * MatchFace answers repeated requests from a process-wide cache; on a miss it calls Match, whose
 * first run also loads the Ming aliases through Config. All of this happens under MatchFace's one
 * lock, so the helpers do no locking themselves.
 */
#include "viewer/engine/qt/face_match.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <tuple>

namespace engine::qt {
namespace {

// Traditional-Chinese Windows called its Ming faces by these names (in Big5 in old settings files);
// none of them is installed on Linux, so they are made aliases of the Ming face of fonts-arphic-uming.
constexpr char kMingAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>細明體</family>
    <prefer><family>AR PL UMing TW</family><family>AR PL Mingti2L Big5</family></prefer>
  </alias>
  <alias binding="same">
    <family>新細明體</family>
    <prefer><family>AR PL UMing TW</family><family>AR PL Mingti2L Big5</family></prefer>
  </alias>
  <alias binding="same">
    <family>MingLiU</family>
    <prefer><family>AR PL UMing TW</family><family>AR PL Mingti2L Big5</family></prefer>
  </alias>
  <alias binding="same">
    <family>PMingLiU</family>
    <prefer><family>AR PL UMing TW</family><family>AR PL Mingti2L Big5</family></prefer>
  </alias>
</fontconfig>
)";

FcConfig* Config() {
  static FcConfig* config = [] {
    FcInit();
    FcConfig* c = FcConfigGetCurrent();
    // Added to the current configuration once, before any pattern is substituted; FcFalse keeps
    // parse errors quiet.
    FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(kMingAliases), FcFalse);
    return c;
  }();
  return config;
}

FaceMatch Match(const FaceRequest& r) {
  FaceMatch result;
  FcConfig* config = Config();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(r.family.c_str()));
  if (r.chinese) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-tw"));
  FcPatternAddInteger(pattern, FC_WEIGHT, r.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, r.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (r.scalable) FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // The alias rules act here, so this must come before the match; the defaults then fill in only
  // what is still unset.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult res = FcResultNoMatch;
  FcPattern* found = FcFontMatch(config, pattern, &res);
  if (found != nullptr) {
    FcChar8* s = nullptr;
    // The string belongs to `found`, so it is copied into the result before the pattern is
    // destroyed.
    if (FcPatternGetString(found, FC_FAMILY, 0, &s) == FcResultMatch) {
      result.family = reinterpret_cast<const char*>(s);
    }
    if (FcPatternGetString(found, FC_FILE, 0, &s) == FcResultMatch) {
      result.file = reinterpret_cast<const char*>(s);
    }
    FcPatternDestroy(found);
  }
  FcPatternDestroy(pattern);
  // With no match, the caller gets the requested name back.
  if (result.family.empty()) result.family = r.family;
  return result;
}

}  // namespace

FaceMatch MatchFace(const FaceRequest& request) {
  using Key = std::tuple<std::string, bool, bool, bool, bool>;
  static std::map<Key, FaceMatch> cache;
  static std::mutex lock;  // lumora-render draws pages on several threads
  const std::lock_guard<std::mutex> hold(lock);
  // The key holds every field Match reads; one left out would let differing requests share an
  // answer.
  Key key{request.family, request.chinese, request.bold, request.italic, request.scalable};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  FaceMatch m = Match(request);
  cache.emplace(key, m);
  return m;
}

}  // namespace engine::qt
