/*
 * Finds lumora.ini and turns its lines into ViewerSettings, or gives a message that says why the
 * viewer can't start. LoadViewerSettings takes the path from LocateIni and passes it to
 * LoadViewerSettingsFrom, which reads the text, has ReadSettings apply it line by line and then
 * judges the outcome. Applying a line doesn't fail by itself: problems are noted in too_long,
 * bad_scale and the have_ flags, which are looked at after the last line. Those two lists and
 * maparray only grow, so the settings should come in fresh.
 */
#include "viewer/engine/settings.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dvi/config_line.h"
#include "io/program_files.h"

namespace engine {
namespace {

std::string Cut(const std::string& word, size_t limit) { return word.substr(0, limit); }

// The style words add up, so "b i" gives 1 + 2 = 3, both bits; "h1.2" reads heightscale from
// "1.2". ApplyLine judges the factors once all words are in.
void ApplyOption(const std::string& word, dvi::map& m) {
  if (word == "b") {
    m.style = static_cast<uint8_t>(m.style + 1);
  } else if (word == "i") {
    m.style = static_cast<uint8_t>(m.style + 2);
  } else if (!word.empty() && word[0] == 'h') {
    dvi::ReadDouble(std::string_view(word).substr(1), m.heightscale);
  } else if (!word.empty() && word[0] == 'w') {
    dvi::ReadDouble(std::string_view(word).substr(1), m.widthscale);
  }
}

bool InRange(double scale) { return scale >= kMinFaceScale && scale <= kMaxFaceScale; }  // false for NaN

// A switch of the viewer's own keys: "0" or "1", anything else leaves it as it was.
void ApplySwitch(const std::string& word, bool& target) {
  if (word == "0" || word == "1") target = word == "1";
}

// "editor" and its words; a line with a word cut, or with none, leaves no editor.
void ApplyEditor(const std::vector<std::string>& w, const dvi::ConfigLineReader& reader, ViewerSettings& s) {
  // Cleared first, so a later editor line replaces an earlier one, and a cut one does not leave
  // the earlier command in force.
  s.editor.clear();
  for (size_t i = 1; i < w.size(); ++i) {
    if (reader.WasCut(i)) return;
  }
  s.editor.assign(w.begin() + 1, w.end());
}

// Needs at least two words, as w[1] is read without a check; ReadSettings sees to that. A later
// line overwrites an earlier value, while "ecmap" lines add up in file order.
void ApplyLine(const std::vector<std::string>& w, bool value_cut, ViewerSettings& s) {
  const std::string& key = w[0];
  const size_t n = w.size();
  // Comes before the keys are told apart, so a cut path is neither stored nor flagged as given.
  // Its entry in too_long stays even if a later line gives a shorter path.
  if (value_cut && (key == "pkdir" || key == "ttfdir" || key == "tfmdir")) {
    s.too_long.push_back(key);
    return;
  }
  if (key == "printerdpi") {
    s.printerdpi = Cut(w[1], kDpiTextLimit);
    s.have_printerdpi = true;
  } else if (key == "screendpi") {
    s.screendpi = Cut(w[1], kDpiTextLimit);
    s.have_screendpi = true;
    if (dvi::ReadDouble(s.screendpi, s.dpi)) s.have_dpi = true;
  } else if (key == "papersize") {
    if (n >= 3) {
      dvi::ReadDouble(w[1], s.paperwidth);
      dvi::ReadDouble(w[2], s.paperheight);
    }
  } else if (key == "defaultchinese") {
    s.defaultc = Cut(w[1], dvi::kFaceNameLimit);
  } else if (key == "pkdir") {
    s.pkdir = Cut(w[1], kDirLimit);
    s.have_pkdir = true;
  } else if (key == "ttfdir") {
    s.ttfdir = Cut(w[1], kDirLimit);
    s.have_ttfdir = true;
  } else if (key == "tfmdir") {
    s.tfmdir = Cut(w[1], kDirLimit);
    s.have_tfmdir = true;
  } else if (key == "hoff") {
    if (dvi::ReadDouble(w[1], s.hoff)) s.have_hoff = true;
  } else if (key == "voff") {
    if (dvi::ReadDouble(w[1], s.voff)) s.have_voff = true;
  } else if (key == "ecmap") {
    if (n < 3) return;
    dvi::map m;
    m.prefix = w[1];
    m.facename = w[2];
    for (size_t i = 3; i < n; ++i) ApplyOption(w[i], m);
    // Checked after the last option, so the final factors count; without h and w they are 1.0 and
    // pass.
    if (!InRange(m.heightscale) || !InRange(m.widthscale)) {
      std::string line = key;
      for (size_t i = 1; i < n; ++i) line += " " + w[i];
      s.bad_scale.push_back(std::move(line));
      return;
    }
    s.maparray.push_back(std::move(m));
  } else if (key == "kpathsea") {
    ApplySwitch(w[1], s.kpathsea);
  } else if (key == "smoothtext") {
    ApplySwitch(w[1], s.smoothtext);
    if (w[1] == "0" || w[1] == "1") s.smoothtext_given = true;
  } else if (key == "exactpositions") {
    ApplySwitch(w[1], s.exactpositions);
  } else if (key == "skipmissingfonts") {
    ApplySwitch(w[1], s.skipmissingfonts);
  } else if (key == "screenfromdisplay") {
    ApplySwitch(w[1], s.screenfromdisplay);
  } else if (key == "paperfromlocale") {
    ApplySwitch(w[1], s.paperfromlocale);
  } else if (key == "continuous") {
    ApplySwitch(w[1], s.continuous);
  } else if (key == "thumbnails") {
    ApplySwitch(w[1], s.thumbnails);
  } else if (key == "desk") {
    ApplySwitch(w[1], s.desk);
  } else if (key == "postscript") {
    ApplySwitch(w[1], s.postscript);
  }
}

bool PositiveNumber(const std::string& text) {
  double v = 0;
  return dvi::ReadDouble(text, v) && v > 0;
}

std::string FactorText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

IniLocation NotFound(const char* message) {
  IniLocation loc;
  loc.message = message;
  return loc;
}

// Whether the file opens for reading. O_NONBLOCK: a FIFO without a writer would hold a plain open up
// for ever; what it is, and whether it can be read, LoadViewerSettingsFrom finds out.
bool Readable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Reads lumora.ini whole, as every configuration file is read (a regular file within the configuration
// limit; never a pipe, which the search could not tell from a file). A file that is not there keeps its
// designed message; one that is there but is refused says why.
bool ReadIni(const std::string& path, std::string& text, std::string& message) {
  dvi::ConfigFileError error;
  if (dvi::ReadConfigFile(path, text, &error)) return true;
  // Chooses between the two messages after the read has failed. stat follows links, so a link to
  // nothing counts as a file that is not there.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    message = "Can't loacte file " + path;
  } else {
    message = "Can't read " + path + ": " + error.reason;
  }
  return false;
}

}  // namespace

void ReadSettings(std::string_view text, ViewerSettings& s) {
  s.defaultc = kDefaultChineseFace;
  dvi::ConfigLineReader reader(text);
  std::vector<std::string> words;
  while (reader.Next(words)) {
    // Handled before the word count, because "editor" alone must still clear the command.
    if (!words.empty() && words[0] == "editor") {
      ApplyEditor(words, reader, s);
    } else if (words.size() >= 2) {
      ApplyLine(words, reader.WasCut(1), s);
    }
  }
  // Done after the loop, so the locale wins over papersize wherever the two lines stand.
  // nl_langinfo answers for the locale that setlocale has put in force.
  if (s.paperfromlocale) {
    // glibc gives the locale's paper in millimetres, as numbers in the place of the strings.
    const auto mm = [](nl_item item) {
      return static_cast<double>(reinterpret_cast<intptr_t>(nl_langinfo(item)));
    };
    const double w = mm(_NL_PAPER_WIDTH), h = mm(_NL_PAPER_HEIGHT);
    if (w > 0 && h > 0) {
      // Millimetres to inches, rounded to hundredths: 210 by 297 becomes 8.27 by 11.69.
      s.paperwidth = std::round(w / 25.4 * 100) / 100;
      s.paperheight = std::round(h / 25.4 * 100) / 100;
    }
  }
  // Written as !(x > 0) so that NaN gets the default too, not just 0 and negatives. Width and
  // height are judged separately.
  if (!(s.paperwidth > 0) || s.paperwidth > 20) s.paperwidth = 8.5;
  if (!(s.paperheight > 0) || s.paperheight > 30) s.paperheight = 11;
}

// hoff and voff may be 0 or negative, as only their presence counts; the two resolutions must also
// be above 0.
std::vector<std::string> MissingSettings(const ViewerSettings& s) {
  std::vector<std::string> missing;
  if (!s.have_printerdpi || !PositiveNumber(s.printerdpi)) missing.push_back("printerdpi");
  if (!s.have_screendpi || !s.have_dpi || !(s.dpi > 0)) missing.push_back("screendpi");
  if (!s.have_pkdir) missing.push_back("pkdir");
  if (!s.have_ttfdir) missing.push_back("ttfdir");
  if (!s.have_tfmdir) missing.push_back("tfmdir");
  if (!s.have_hoff) missing.push_back("hoff");
  if (!s.have_voff) missing.push_back("voff");
  return missing;
}

std::string WindowsDirectory(const char* xdg, const char* home) {
  if (xdg && *xdg) return dvi::JoinPath(xdg, "lumora");
  if (home && *home) return dvi::JoinPath(dvi::JoinPath(home, ".config"), "lumora");
  return {};
}

IniLocation LocateIni() { return LocateIni(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")); }

std::vector<std::string> DefaultIniPlaces(const char* config_dirs) {
  std::vector<std::string> places;
  const std::string dirs = config_dirs != nullptr && *config_dirs != '\0' ? config_dirs : "/etc/xdg";
  // Splits at colons and skips empty entries. With "/a::/b" the colon is found at 2 (giving /a),
  // at 3 (empty) and then the end, 6, stands in for one (giving /b); `at` becomes 7 and the loop
  // ends.
  for (size_t at = 0; at <= dirs.size();) {
    const size_t colon = std::min(dirs.find(':', at), dirs.size());
    if (colon > at)
      places.push_back(dvi::JoinPath(dvi::JoinPath(dirs.substr(at, colon - at), "lumora"), kIniName));
    at = colon + 1;
  }
  if (!io::ProgramFile().empty()) places.push_back(io::ShareFolder() + "/lumora/" + kIniName);
  return places;
}

// The message of the user's folder is kept in `missing` while the defaults are tried.
// XDG_CONFIG_DIRS comes from the environment here, whatever the caller passes for the other two.
IniLocation LocateIni(const char* xdg, const char* home) {
  const auto found = [](const std::string& path) {
    IniLocation loc;
    loc.found = true;
    loc.path = path;
    return loc;
  };
  // The path found here is the bare name, so it holds only while the current directory stays the
  // same.
  if (Readable(kIniName)) return found(kIniName);
  const std::string dir = WindowsDirectory(xdg, home);
  IniLocation missing;
  if (dir.empty()) {
    missing = NotFound("Can't loacate Windows's directory");
  } else if (dir.size() > 85) {
    missing = NotFound("Buffer for Windows's directory is not large enough");
  } else {
    const std::string path = dvi::JoinPath(dir, kIniName);
    if (Readable(path)) return found(path);
    missing = NotFound("Can't loacte file lumora.ini");
  }
  for (const std::string& path : DefaultIniPlaces(std::getenv("XDG_CONFIG_DIRS"))) {
    if (Readable(path)) return found(path);
  }
  return missing;
}

bool LoadViewerSettingsFrom(const std::string& path, ViewerSettings& s, std::string& message) {
  std::string text;
  if (!ReadIni(path, text, message)) return false;
  ReadSettings(text, s);
  if (!s.too_long.empty()) {
    message = path + ": the value of " + s.too_long.front() + " is longer than " +
              std::to_string(dvi::kConfigWordLimit) +
              " characters; name a shorter folder (a relative path or a link)";
    return false;
  }
  if (!s.bad_scale.empty()) {
    message = path + ": the line \"" + s.bad_scale.front() + "\" scales the Chinese face outside " +
              FactorText(kMinFaceScale) + " to " + FactorText(kMaxFaceScale) +
              "; give h and w factors in that range";
    return false;
  }
  // Unlike the two refusals above, which name their first entry, this lists every missing key in
  // one message.
  std::vector<std::string> missing = MissingSettings(s);
  if (!missing.empty()) {
    message = path + " lacks a valid setting for:";
    for (const std::string& key : missing) message += " " + key;
    return false;
  }
  return true;
}

bool LoadViewerSettings(ViewerSettings& s, std::string& message) {
  IniLocation loc = LocateIni();
  if (!loc.found) {
    message = loc.message;
    return false;
  }
  return LoadViewerSettingsFrom(loc.path, s, message);
}

}  // namespace engine
