// What dvitype's listing says of a page's layout, for tests that compare two DVI files of one document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvi::testing {

// Where each item of a dvitype listing (output level 4) begins and each box ends: h before every
// character, rule and pop, page after page. Two DVI files that agree on these put every character where
// the other does.
std::vector<int64_t> ItemPlaces(const std::string& listing);

}  // namespace dvi::testing
