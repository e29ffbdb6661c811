// lumora-render's command line:
//   lumora-render [--ini FILE] [--dpi N] [--page N] [--jobs N] [--output PATTERN] [--exact]
//                 [--skip-missing-fonts] [--trace] [--text] FILE.dvi
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace render {

struct Options {
  std::string ini;                  // empty: the settings as the viewer finds them
  std::optional<double> dpi;        // unset: the screendpi setting
  std::optional<int> page;          // 1-based; unset: every page
  std::optional<int> jobs;          // threads drawing pages; unset: one per core it may run on. 1: one thread
  std::string output;               // printf pattern with %d for the page; empty: <dvi base name>-%d.png
  bool exact = false;               // characters at TeX's positions (as lumora.ini's exactpositions 1)
  bool skip_missing_fonts = false;  // a font that cannot be had is left out (skipmissingfonts 1)
  bool trace = false;
  bool text = false;  // the pages' text on standard output instead of images
  std::string dvi;
};

inline constexpr char kUsage[] =
    "usage: lumora-render [--ini FILE] [--dpi N] [--page N] [--jobs N] [--output PATTERN] [--exact] "
    "[--skip-missing-fonts] [--trace] "
    "[--text] FILE.dvi";
inline constexpr int kMaxJobs = 1024;

// Gives false with a message (to be followed by the usage line) on a bad command line.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& message);

// The default output pattern: the DVI file's name without folder and ".dvi", then "-%d.png".
std::string DefaultOutputPattern(const std::string& dvi);

// Checks that a pattern holds at most one %d conversion (flags and width allowed) and otherwise only
// "%%"; gives false with a message for anything else, which printf could not be trusted with.
bool CheckOutputPattern(const std::string& pattern, bool& has_page, std::string& message);

// The pattern with the page number put in.
std::string OutputName(const std::string& pattern, int page);

}  // namespace render
