#include "viewer/engine/font_search.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "io/program_files.h"
#include "io/whole_file.h"

// Last: kpathsea's headers define macros (isblank, ...) that the standard headers must not meet.
extern "C" {
#include <kpathsea/kpathsea.h>
}

namespace engine {
namespace {

std::mutex& KpseLock() {
  static std::mutex lock;
  return lock;
}

// Once per process, under the lock.
void InitKpathsea() {
  static bool done = false;
  if (done) return;
  done = true;
  // kpathsea wants the program's own path (it finds texmf.cnf from it or from its compiled-in list).
  const std::string self = io::ProgramFile();
  kpse_set_program_name(self.empty() ? "/usr/bin/lumora" : self.c_str(), "lumora");
  // mktexpk on by default, as for TeX Live's viewers; MKTEXPK=0 or texmf.cnf still turn it off.
  kpse_set_program_enabled(kpse_pk_format, 1, kpse_src_compile);
  // mktexpk's chatter stays off the terminal; a font it cannot make is simply not found.
  kpse_make_tex_discard_errors = 1;
}

// The files found so far in this process, by font and resolution. kpathsea lists a folder's subfolders
// once, so a file mktexpk made into a folder that was new would not be found by a later search.
std::map<std::pair<std::string, int>, std::string>& Found() {
  static std::map<std::pair<std::string, int>, std::string> found;
  return found;
}

// The fonts and resolutions mktexpk failed to make in this process: METAFONT fails the same way again,
// so a later look-up searches the disk only, and a reload does not wait for it once more.
std::set<std::pair<std::string, int>>& Unmade() {
  static std::set<std::pair<std::string, int>> unmade;
  return unmade;
}

// mktexpk leaves METAFONT's log of a font it failed to make in $KPSE_DOT, which is the current folder
// unless set: a folder of the process's own takes it instead, removed when the process ends.
const std::string& MakeFolder() {
  // Never destroyed: the removal at exit reads it after the statics are gone.
  static const std::string& folder = *new std::string([] {
    std::error_code ec;
    const std::string pattern = (std::filesystem::temp_directory_path(ec) / "lumora-mktex.XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (ec || !::mkdtemp(name.data())) return std::string();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(MakeFolder(), ignored);
    });
    return std::string(name.data());
  }());
  return folder;
}

// KPSE_DOT set while mktexpk runs, and as it was again afterwards: kpathsea also reads it for the "."
// of its search paths, which must stay the user's current folder.
class MakeInFolder {
 public:
  MakeInFolder() {
    const char* old = std::getenv("KPSE_DOT");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (!MakeFolder().empty()) ::setenv("KPSE_DOT", MakeFolder().c_str(), 1);
  }
  ~MakeInFolder() {
    if (had_) {
      ::setenv("KPSE_DOT", old_.c_str(), 1);
    } else {
      ::unsetenv("KPSE_DOT");
    }
  }
  MakeInFolder(const MakeInFolder&) = delete;
  MakeInFolder& operator=(const MakeInFolder&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

std::string Owned(char* path) {
  if (!path) return {};
  std::string s(path);
  std::free(path);
  return s;
}

}  // namespace

namespace {

// The usual METAFONT mode of each resolution: mktexpk's own guesses, and for the other resolutions of
// TeX Live's modes.mf one mode of that resolution.
constexpr std::pair<int, const char*> kModes[] = {
    {44, "fourfour"},  {60, "epsfast"},    {70, "datadisc"},   {72, "nextscrn"},  {78, "vs"},
    {82, "decsmall"},  {83, "eighthre"},   {85, "sun"},        {87, "ibmtosn"},   {91, "nineone"},
    {95, "atarinf"},   {96, "atarins"},    {100, "nextscrn"},  {101, "atariotf"}, {110, "ibmvga"},
    {118, "pcscreen"}, {120, "epsdrft"},   {144, "iw"},        {150, "ljlo"},     {160, "itoh"},
    {180, "toshiba"},  {200, "highfax"},   {204, "gtfax"},     {240, "canonlbp"}, {300, "cx"},
    {320, "neclm"},    {360, "epstylus"},  {384, "dover"},     {400, "nexthi"},   {406, "agfafzz"},
    {508, "ocessfz"},  {600, "ljfour"},    {635, "linolo"},    {720, "epscszz"},  {800, "lwpro"},
    {1000, "lmaster"}, {1016, "apssixhi"}, {1200, "ljfzzz"},   {1270, "linoone"}, {1301, "cg"},
    {1800, "vtftzz"},  {2400, "supre"},    {2540, "linotzzh"}, {3386, "linolttz"}};

}  // namespace

std::string ModeForResolution(int dpi) {
  for (const auto& [d, mode] : kModes) {
    if (d == dpi) return mode;
  }
  return {};
}

MetafontMode NearestMode(int dpi) {
  // Nearest by ratio: a mode's fonts are made larger or smaller by the magnification, and 150 dpi is
  // nearer 144 than 160 in the way that matters there.
  const auto* best = &kModes[0];
  for (const auto& m : kModes) {
    const double d = std::abs(std::log(static_cast<double>(m.first) / dpi));
    if (d < std::abs(std::log(static_cast<double>(best->first) / dpi))) best = &m;
  }
  return {best->first, best->second};
}

KpathseaFinder::KpathseaFinder(std::vector<int> bases) : bases_(std::move(bases)) {
  std::erase_if(bases_, [](int b) { return b <= 0; });
  std::sort(bases_.begin(), bases_.end());
}

std::string KpathseaFinder::FindPk(const std::string& name, int resolution) {
  if (resolution <= 0 || name.empty()) return {};
  int base = bases_.empty() ? resolution : bases_.front();
  for (int b : bases_) {
    if (b <= resolution) base = b;
  }
  // A base without a mode of its own is made in the nearest mode, with that mode's resolution as the
  // base, so that mktexpk's magnification still gives the resolution asked (never "--mfmode /").
  const MetafontMode mode_of = NearestMode(base);
  base = mode_of.dpi;
  const std::string mode = mode_of.name;
  std::lock_guard<std::mutex> hold(KpseLock());
  std::string& known = Found()[{name, resolution}];
  std::error_code ec;
  if (!known.empty() && std::filesystem::is_regular_file(known, ec)) return known;
  InitKpathsea();
  // The base resolution and mode mktexpk is handed (as MAKETEX_BASE_DPI and MAKETEX_MODE); no
  // fallback font: a font that cannot be had goes to the replacement prompt, never another font.
  kpse_init_prog("LUMORA", static_cast<unsigned>(base), mode.empty() ? nullptr : mode.c_str(), nullptr);
  // The PK search path names the mode's folder: it is set up after the first mode is known.
  kpse_init_format(kpse_pk_format);
  kpse_glyph_file_type glyph{};
  // First the files there are; then, when that finds nothing, mktexpk (where enabled), told first.
  kpse_format_info_type& pk = kpse_format_info[kpse_pk_format];
  const boolean make = pk.program_enabled_p;
  pk.program_enabled_p = 0;
  std::string found =
      Owned(kpse_find_glyph(name.c_str(), static_cast<unsigned>(resolution), kpse_pk_format, &glyph));
  pk.program_enabled_p = make;
  if (found.empty() && make && !Unmade().contains({name, resolution})) {
    if (making) making(name, resolution);
    const MakeInFolder scratch;
    found = Owned(kpse_find_glyph(name.c_str(), static_cast<unsigned>(resolution), kpse_pk_format, &glyph));
    if (found.empty()) Unmade().insert({name, resolution});
  }
  if (!found.empty() && glyph.source == kpse_glyph_source_fallback) found.clear();
  known = found;
  return found;
}

std::string KpathseaFinder::FindTfm(const std::string& name) {
  if (name.empty()) return {};
  std::lock_guard<std::mutex> hold(KpseLock());
  InitKpathsea();
  return Owned(kpse_find_file((name + ".tfm").c_str(), kpse_tfm_format, 1));
}

std::string KpathseaFinder::FindVf(const std::string& name) {
  if (name.empty()) return {};
  std::lock_guard<std::mutex> hold(KpseLock());
  InitKpathsea();
  return Owned(kpse_find_file((name + ".vf").c_str(), kpse_vf_format, 0));
}

bool KpathseaFinder::HasMetafontSource(const std::string& name) {
  if (name.empty()) return false;
  std::lock_guard<std::mutex> hold(KpseLock());
  InitKpathsea();
  // Looked for only: mktexmf would make sources of its own for some names.
  kpse_format_info_type& mf = kpse_format_info[kpse_mf_format];
  const boolean make = mf.program_enabled_p;
  mf.program_enabled_p = 0;
  const bool found = !Owned(kpse_find_file((name + ".mf").c_str(), kpse_mf_format, 0)).empty();
  mf.program_enabled_p = make;
  return found;
}

namespace {

// The map files' entries by TeX font name, the first entry of a name winning.
const std::map<std::string, FontMapEntry>& FontMaps() {
  static const std::map<std::string, FontMapEntry> maps = [] {
    std::map<std::string, FontMapEntry> m;
    for (const char* file : {"psfonts.map", "pdftex.map"}) {
      const std::string path = Owned(kpse_find_file(file, kpse_fontmap_format, 0));
      std::vector<uint8_t> bytes;
      if (path.empty() || !io::ReadWholeFile(path, bytes)) continue;
      const std::string text(bytes.begin(), bytes.end());
      size_t at = 0;
      while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        FontMapEntry e;
        if (ParseFontMapLine(std::string_view(text).substr(at, end - at), e)) m.emplace(e.tfm, e);
        at = end + 1;
      }
    }
    return m;
  }();
  return maps;
}

}  // namespace

bool KpathseaFinder::FindType1(const std::string& name, FontMapEntry& entry) {
  if (name.empty()) return false;
  std::lock_guard<std::mutex> hold(KpseLock());
  InitKpathsea();
  const auto& maps = FontMaps();
  const auto at = maps.find(name);
  if (at == maps.end()) return false;
  entry = at->second;
  entry.font_file = Owned(kpse_find_file(entry.font_file.c_str(), kpse_type1_format, 0));
  if (entry.font_file.empty()) return false;
  if (!entry.encoding_file.empty()) {
    entry.encoding_file = Owned(kpse_find_file(entry.encoding_file.c_str(), kpse_enc_format, 0));
    if (entry.encoding_file.empty()) return false;
  }
  return true;
}

std::string FindPostScriptHeader(const std::string& name) {
  std::lock_guard<std::mutex> hold(KpseLock());
  InitKpathsea();
  return Owned(kpse_find_file(name.c_str(), kpse_tex_ps_header_format, 0));
}

}  // namespace engine
