// The configuration line reader and the viewer's settings on any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "viewer/engine/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::ViewerSettings s;
  engine::ReadSettings(std::string_view(reinterpret_cast<const char*>(data), size), s);
  engine::MissingSettings(s);
  return 0;
}
