// lumora-render's command line:
//   lumora-render [--ini FILE] [--dpi N] [--page N] [--jobs N] [--output PATTERN | --pdf FILE] [--exact]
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
  std::string pdf;    // the pages as one PDF file, as Lumora prints them, instead of images
  bool help = false;
  bool version = false;
  std::string dvi;
};

inline constexpr char kUsage[] =
    "usage: lumora-render [--ini FILE] [--dpi N] [--page N] [--jobs N] [--output PATTERN | --pdf FILE] "
    "[--exact] [--skip-missing-fonts] [--trace] [--text] FILE.dvi";
inline constexpr char kHelp[] =
    "Usage: lumora-render [options] FILE.dvi\n"
    "Draws the pages of a DVI file as Lumora draws them, one PNG image a page.\n"
    "\n"
    "  --ini FILE        the settings to read instead of lumora.ini where Lumora finds it\n"
    "  --dpi N           the resolution to draw at (default: the settings' screendpi)\n"
    "  --page N          only page N, from 1\n"
    "  --jobs N          draw on N threads (default: one per core)\n"
    "  --output PATTERN  the images' names, %d the page (default: FILE-%d.png)\n"
    "  --pdf FILE        the pages as one PDF, as Lumora prints them (glyphs as Type 3 characters)\n"
    "  --exact           characters and rules at TeX's own positions\n"
    "  --skip-missing-fonts  leave out the characters of a font that cannot be had, and say so\n"
    "  --trace           also list every character and rule drawn on standard output\n"
    "  --text            print the pages' text instead of drawing them\n"
    "  --help, --version\n";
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
