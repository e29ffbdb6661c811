// Which installed face draws a face name: fontconfig's matching, with the Windows names of the
// Traditional-Chinese Ming faces taught to it, so that the default Chinese face of the settings
// comes out as an installed Ming face rather than as a Latin fallback without Chinese glyphs.
#pragma once

#include <string>

namespace engine::qt {

struct FaceRequest {
  std::string family;    // UTF-8
  bool chinese = false;  // match for Traditional Chinese (lang zh-tw)
  bool bold = false;
  bool italic = false;
  bool scalable = false;  // "TrueType only": outline faces
};

struct FaceMatch {
  std::string family;  // the family name fontconfig chose (first one of the face), UTF-8
  std::string file;    // the face's file
};

// The best installed face for a request. Results are remembered per request.
FaceMatch MatchFace(const FaceRequest& request);

}  // namespace engine::qt
