/*
 * Files engines in a map by resolution; an engine belongs either to the map or to the caller that
 * took it out.
 */
#include "viewer/shell/engine_cache.h"

#include <cmath>

namespace shell {

// 300.001 and 300.004 both give 30000 and so share one engine.
long EngineCache::Key(double dpi) { return std::lround(dpi * 100); }

std::unique_ptr<engine::Engine> EngineCache::Take(double dpi) {
  auto it = engines_.find(Key(dpi));
  if (it == engines_.end()) return nullptr;
  std::unique_ptr<engine::Engine> e = std::move(it->second);
  engines_.erase(it);
  return e;
}

void EngineCache::Keep(std::unique_ptr<engine::Engine> e) {
  // The key is read before the move empties `e`; an engine already kept under it is destroyed.
  const long key = Key(e->dpi);
  engines_[key] = std::move(e);
}

void EngineCache::ForEach(const std::function<void(engine::Engine&)>& f) {
  for (auto& [key, e] : engines_) f(*e);
}

}  // namespace shell
