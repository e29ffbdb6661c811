// Whole files as byte strings, for tests that set up inputs and look at outputs.
#pragma once

#include <string>

namespace dvi::testing {

// The file's bytes; empty when it cannot be read.
std::string ReadText(const std::string& path);
// Writes `text` as the whole file, byte for byte.
void WriteText(const std::string& path, const std::string& text);

}  // namespace dvi::testing
