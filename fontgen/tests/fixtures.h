// Shared by fontiva's tests: the fixture fonts, runs of the library and of the program, and the
// characters of a subfont's text.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dvi/testing/files.h"
#include "dvi/testing/fixtures.h"
#include "dvi/testing/run.h"

namespace fontgen::testing {

// The fonts fontTools made for these tests.
inline constexpr char kFixtureSet[] = "fontgen";
using dvi::testing::Fixture;

// status as the shell sees it: -1 is 255.
using Run = dvi::testing::Outcome;

// Runs build/bin/fontiva with `args` (already quoted as the shell needs).
Run RunFontiva(const std::string& args);
// Runs a shell command, giving its standard output; `status` gets the exit status. Its standard error
// goes on to the test's.
std::string Shell(const std::string& command, int* status = nullptr);
using dvi::testing::ReadText;
using dvi::testing::WriteText;
// A fresh directory for one test's files, removed with the object.
class ScratchDir : public dvi::testing::TempDir {
 public:
  explicit ScratchDir(const std::string& name) : TempDir("fontgen_" + name) {}
};

// The charstring body of each character between "0 1000 hsbw" and its closing "closepath", by glyph
// number n (cjk<n>), in the order of the text.
struct Character {
  int n = 0;
  std::string body;
};
std::vector<Character> Characters(const std::string& text);

}  // namespace fontgen::testing
