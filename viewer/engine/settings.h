// The viewer's settings from lumora.ini, every key of it in one reader: where the file is found, how
// its lines are read, and which settings must be present.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "viewer/engine/records.h"

namespace engine {

inline constexpr size_t kDpiTextLimit = 19;
inline constexpr size_t kDirLimit = 49;
inline constexpr char kIniName[] = "lumora.ini";

// The range of an "ecmap" line's h and w factors. The Chinese face of a 10-point font is some 40 pixels
// high at 300 dpi: ten times that still fits a page, while a factor of 1000 asks the font system for
// faces it cannot measure or draw in any useful time.
inline constexpr double kMinFaceScale = 0.1;
inline constexpr double kMaxFaceScale = 10;

// The six Big5 bytes of the standard Traditional-Chinese Ming face name.
inline constexpr char kDefaultChineseFace[] = "\xB2\xD3\xA9\xFA\xC5\xE9";

struct ViewerSettings {
  std::string printerdpi;  // text, at most 19 characters
  std::string screendpi;   // text, at most 19 characters
  double dpi = 0;          // the resolution fonts are loaded and pages drawn at
  double paperwidth = 0;   // 0 until given; the paper check turns it into 8.5
  double paperheight = 0;
  std::string defaultc;  // at most 19 bytes
  std::string pkdir;     // at most 49 characters, each
  std::string ttfdir;
  std::string tfmdir;
  double hoff = 0;
  double voff = 0;
  dvi::MapTable maparray;

  // The viewer's own keys beyond the design's, each optional:
  //   kpathsea 0|1        fonts not under pkdir/tfmdir are looked up through kpathsea (default 1)
  //   smoothtext 0|1      text drawn anti-aliased on screen (default 0)
  //   exactpositions 0|1  characters placed at TeX's positions with the drift correction (default 0)
  //   skipmissingfonts 0|1  a font that cannot be had is left out, said, instead of failing (default 0)
  //   screenfromdisplay 0|1  Lumora's screen resolution is the display's own, not screendpi (default 0)
  //   paperfromlocale 0|1  the paper is the locale's (LC_PAPER), not papersize (default 0)
  //   postscript 0|1      PostScript specials (TikZ, pstricks, ps:) drawn by Ghostscript (default 1)
  //   editor PROGRAM ARGS the editor a click on the page runs, its words with %l and %f (default none)
  //   continuous 0|1      the pages one below the other, scrolled through as one (default 0)
  //   thumbnails 0|1      the strip of small pages beside the view (default 0)
  //   desk 0|1            the page on a grey desk with a shadow instead of its red edges (default 0)
  bool kpathsea = true;
  bool smoothtext = false;
  bool smoothtext_given = false;  // lumora.ini has a smoothtext line (the screen's ratio does not choose)
  bool exactpositions = false;
  bool skipmissingfonts = false;
  bool screenfromdisplay = false;
  bool paperfromlocale = false;
  bool continuous = false;
  bool thumbnails = false;
  bool desk = false;
  bool postscript = true;
  // The editor's words after the key, the program first. Empty when there is no such line, or when a
  // word was longer than a configuration word may be (a cut word would name another program or file).
  std::vector<std::string> editor;

  // Directory settings refused because their word was longer than a configuration word may be: a cut
  // path would name another folder.
  std::vector<std::string> too_long;
  // "ecmap" lines refused because a factor lies outside kMinFaceScale to kMaxFaceScale, as their words
  // read; they do not enter `maparray`.
  std::vector<std::string> bad_scale;

  // Which of the settings without a default a line has set.
  bool have_printerdpi = false, have_screendpi = false, have_dpi = false, have_pkdir = false,
       have_ttfdir = false, have_tfmdir = false, have_hoff = false, have_voff = false;
};

// Applies every line of `text` in file order, then checks the paper size.
void ReadSettings(std::string_view text, ViewerSettings& s);

// The settings that have no default and were not given (or, for the two resolutions, were not given as
// a positive number), by key, in the file's key order. Empty when the viewer can start.
std::vector<std::string> MissingSettings(const ViewerSettings& s);

// Where lumora.ini is looked for when it is not in the current directory: $XDG_CONFIG_HOME/lumora, or
// $HOME/.config/lumora. `xdg` and `home` are the variables' values (nullptr when unset).
std::string WindowsDirectory(const char* xdg, const char* home);

struct IniLocation {
  bool found = false;
  std::string path;     // when found
  std::string message;  // when not: one of the three messages of the search
};

// Looks for lumora.ini in the current directory, then in the Windows directory (from the environment),
// then in the installed defaults: lumora/lumora.ini in each folder of $XDG_CONFIG_DIRS (/etc/xdg when
// unset), then share/lumora/lumora.ini beside the program's own folder. Only when none is there does the
// search end with its message (that of the Windows directory's search).
IniLocation LocateIni();
IniLocation LocateIni(const char* xdg, const char* home);
// The installed defaults' places, in the order they are tried; `config_dirs` is $XDG_CONFIG_DIRS.
std::vector<std::string> DefaultIniPlaces(const char* config_dirs);

// Locates, reads and checks the settings. Gives false with the message to show (the program then ends
// with exit status 1).
bool LoadViewerSettings(ViewerSettings& s, std::string& message);

// Reads and checks the settings from a file named by the user (lumora-render's --ini).
bool LoadViewerSettingsFrom(const std::string& path, ViewerSettings& s, std::string& message);
}  // namespace engine
