// The engines of the resolutions the view has shown the document at, each with its fonts and glyph
// cache, so that zooming back to a step draws at once instead of loading the document again.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "viewer/engine/engine.h"

namespace shell {

class EngineCache {
 public:
  // Resolutions are the same when they agree to a hundredth of a dot per inch.
  static bool SameResolution(double a, double b) { return Key(a) == Key(b); }

  // The engine kept for `dpi`, taken out of the cache; null when there is none.
  std::unique_ptr<engine::Engine> Take(double dpi);
  // Keeps `e` for its resolution.
  void Keep(std::unique_ptr<engine::Engine> e);
  // Lets every engine go (a new document, or the same read again: they are stale).
  void Clear() { engines_.clear(); }
  void ForEach(const std::function<void(engine::Engine&)>& f);

 private:
  static long Key(double dpi);

  std::map<long, std::unique_ptr<engine::Engine>> engines_;
};

}  // namespace shell
