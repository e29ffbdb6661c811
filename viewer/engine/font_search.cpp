#include "viewer/engine/font_search.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <utility>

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
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  kpse_set_program_name(ec || self.empty() ? "/usr/bin/lumora" : self.c_str(), "lumora");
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

std::string ModeForResolution(int dpi) {
  // modes.mf's usual mode for each resolution, and mktexpk's own guesses.
  static const std::pair<int, const char*> modes[] = {
      {72, "nextscrn"}, {85, "sun"},      {96, "atarins"},   {100, "nextscrn"}, {118, "pcscreen"},
      {180, "toshiba"}, {300, "cx"},      {360, "epstylus"}, {400, "nexthi"},   {600, "ljfour"},
      {720, "epscszz"}, {1200, "ljfzzz"}, {1270, "linoone"}, {2400, "supre"}};
  for (const auto& [d, mode] : modes) {
    if (d == dpi) return mode;
  }
  return {};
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
  const std::string mode = ModeForResolution(base);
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

}  // namespace engine
