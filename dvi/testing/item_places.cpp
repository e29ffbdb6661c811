/*
 * Goes through a dvitype listing line by line, keeping the current h and storing it at each item.
 */
#include "dvi/testing/item_places.h"

#include <regex>
#include <sstream>

namespace dvi::testing {

std::vector<int64_t> ItemPlaces(const std::string& listing) {
  std::vector<int64_t> places;
  static const std::regex command(R"(^\d+: (\w+))"), moved(R"(h:=-?\d+[-+]-?\d+=(-?\d+))"),
      level(R"(^level \d+:\(h=(-?\d+),)");
  std::istringstream lines(listing);
  int64_t h = 0;
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, level)) {
      h = std::stoll(m[1]);  // after push and pop
      continue;
    }
    if (!std::regex_search(line, m, command)) continue;
    const std::string op = m[1];
    // Stored before this line's own move is applied: with h at 100, a character showing
    // h:=100+50=150 stores 100, and 150 is kept for the next item.
    if (op.starts_with("set") || op.starts_with("put") || op == "pop") places.push_back(h);
    if (op == "beginning") h = 0;
    if (std::regex_search(line, m, moved)) h = std::stoll(m[1]);
  }
  return places;
}

}  // namespace dvi::testing
