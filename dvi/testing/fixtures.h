// Where the build leaves the test fixtures: each set (the DVI files TeX made for one folder's tests, the
// PK fonts METAFONT made, the fonts fontTools made) in a folder of its own under BIG5_FIXTURE_DIR, which
// every test program is compiled with.
#pragma once

#include <string>

namespace dvi::testing {

// The path of fixture `name` of the set `set`, e.g. Fixture("shell_fixtures", "one.dvi").
inline std::string Fixture(const std::string& set, const std::string& name) {
  return std::string(BIG5_FIXTURE_DIR) + "/" + set + "/" + name;
}

}  // namespace dvi::testing
