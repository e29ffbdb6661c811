// lumora-render's command line and output pattern: arguments split at zero bytes; the pattern that
// passes the check goes to snprintf, so a pattern the check lets through must be a harmless one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/render/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  render::Options options;
  std::string message;
  render::ParseOptions(args, options, message);
  for (const std::string& pattern : {options.output, args.front()}) {
    bool has_page = false;
    if (render::CheckOutputPattern(pattern, has_page, message)) {
      const std::string name = render::OutputName(pattern, options.page.value_or(-2147483647 - 1));
      if (name.size() > pattern.size() + 1024) __builtin_trap();
    }
  }
  return 0;
}
