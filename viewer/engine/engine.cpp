// The document loader and the font loading of the engine.
#include "viewer/engine/engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "dvi/config_line.h"
#include "dvi/fontdef.h"
#include "dvi/pages.h"
#include "io/whole_file.h"
#include "viewer/engine/engine_state.h"
#include "viewer/engine/font_search.h"
#include "viewer/engine/numbers.h"
#include "viewer/engine/tfm.h"

namespace engine {

// The DVI check's view of the engine: fonts go to `LoadFont`, failures into `errorst`.
class FontLoader : public dvi::DviCheckClient {
 public:
  explicit FontLoader(Engine& e) : e_(e) {}
  bool DefineFont(const dvi::ByteReader& file, int32_t& curloc) override {
    return e_.LoadFont(file, curloc) == 1;
  }
  void Fail(const std::string& message) override { e_.errorst = message; }

 private:
  Engine& e_;
};

namespace {

LogFont InitialLogFont(uint8_t outprecision) {
  LogFont f;
  f.weight = 400;
  f.charset = 1;
  f.quality = 2;
  f.outprecision = outprecision;
  return f;
}

// A font name is joined to the font folders as a file name; one that could climb out of them is refused.
bool SafeFontName(const std::string& name) {
  return name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The largest factor a PK font is reduced by when it cannot be had at its own resolution: a 48-dpi view
// drawn from at most a 192-dpi file.
constexpr int kMaxShrink = 4;

bool NonEmptyFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  return !ec && size > 0;
}

// Why a font file was not read, for the end of a message: empty when no file has that name (the
// message then names the path alone), else the reader's words (not a regular file, too large, ...).
std::string UnreadReason(const std::string& path, const std::string& why) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? why : std::string();
}

// The path `pkdir` gives for font `name` at `resolution`.
std::string PkdirPath(const std::string& t, const std::string& name, int resolution) {
  const size_t dollar = t.find('$');
  const std::string res = std::to_string(resolution);
  // Without a '$' the resolution becomes a folder of its own below `pkdir`.
  const std::string dir =
      dollar == std::string::npos
          ? dvi::JoinPath(t, res)
          : t.substr(0, dollar) + res + (dollar + 2 <= t.size() ? t.substr(dollar + 2) : "");
  return dvi::JoinPath(dir, name + ".pk");
}

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  s.changed_ns = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

// Opens the DVI file and reads it whole through one descriptor, which then serves the page reads. Its
// kind and size are known first: a device or a FIFO (endless, or blocking) and a file beyond the format's
// 32-bit offsets are refused before a byte is read. Gives null with `error` set, or with `error` empty
// when the file does not open. `stamp` is the file's as it was when the reading began.
std::FILE* ReadDvi(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   FileStamp& stamp) {
  // O_NONBLOCK: opening a FIFO without a writer must not hang before its kind is known.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  auto fail = [&](const std::string& why) -> std::FILE* {
    error = why;
    bytes.clear();
    stamp = FileStamp{};
    ::close(fd);
    return nullptr;
  };
  const std::string cant = "Can't read " + path + ": ";
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(cant + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(cant + std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(cant + "not a regular file");
  // The check's own message for a file its offsets cannot reach.
  if (st.st_size > std::numeric_limits<int32_t>::max()) return fail("file too large");
  stamp = StampOf(st);
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(cant + std::strerror(errno));
    }
    if (n == 0) break;  // the file shrank while it was read: the check judges what is there
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  std::FILE* stream = ::fdopen(fd, "rb");
  if (!stream) return fail(cant + std::strerror(errno));
  return stream;
}

}  // namespace

FileStamp FileStamp::Of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? StampOf(st) : FileStamp{};
}

Engine::Engine(engine::ViewerSettings settings) : state_(new State), settings_(std::move(settings)) {
  dpi = settings_.dpi;
  state_->paint.fontlogfont = InitialLogFont(4);
  state_->paint.chineselogfont = InitialLogFont(0);
  paper_w_ = settings_.paperwidth;
  paper_h_ = settings_.paperheight;
}

Engine::~Engine() { delete state_; }

void Engine::ClearDocument() {
  pagetable.clear();
  pagecount = 0;
  state_->pagebuf.clear();
  state_->paint.dvistack.clear();
  paper_w_ = settings_.paperwidth;
  paper_h_ = settings_.paperheight;
  uses_colour_ = false;
  anchors_.clear();
  links_.clear();
  undrawn_.clear();
}

int Engine::LoadDvi(const std::string& path) {
  fontarray.clear();
  state_->loaded.clear();
  state_->pkfiles.clear();
  {
    const std::lock_guard<std::mutex> hold(state_->undrawn_lock);
    state_->undrawn.clear();
  }
  errorst.clear();
  notices_.clear();
  vf_local_fonts_ = 0;
  curpagen = 0;
  pagecount = 0;
  // The old document goes first, so a failure below never leaves its page table behind.
  ClearDocument();
  if (state_->dvistream) std::fclose(state_->dvistream);
  std::vector<uint8_t> bytes;
  stamp_ = FileStamp{};
  state_->dvistream = ReadDvi(path, bytes, errorst, stamp_);
  if (!state_->dvistream) return 0;

  const dvi::ByteReader file(bytes);
  dv_ = dvi::DviValues{};
  FontLoader loader(*this);
  if (!dvi::CheckDvi(file, dv_, loader)) {
    ClearDocument();
    return 0;
  }
  if (!dvi::BuildPageTable(file, dv_, pagetable, errorst)) {
    ClearDocument();
    return 0;
  }
  pagecount = dv_.pagecount;
  curpagen = 0;
  const size_t slash = path.rfind('/');
  folder_ = slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
  ScanSpecials(file);
  state_->paint.colours.clear();
  state_->paint.paper.reset();
  state_->paint.dvistack.assign(dv_.stackdepth, Registers{});
  errorst.clear();  // a prompt answered in the end leaves no failure behind
  return 1;
}

int Engine::LoadPage(int n) {
  state_->pagebuf.clear();
  if (n < 0 || n >= pagecount || static_cast<size_t>(n) + 1 >= pagetable.size() || !state_->dvistream)
    return 0;
  // Pages are read whole, whatever their size.
  const int64_t size = static_cast<int64_t>(pagetable[n + 1]) - pagetable[n];
  if (size <= 0 || std::fseek(state_->dvistream, pagetable[n], SEEK_SET) != 0) return 0;
  state_->pagebuf.resize(static_cast<size_t>(size));
  if (std::fread(state_->pagebuf.data(), 1, state_->pagebuf.size(), state_->dvistream) !=
      state_->pagebuf.size()) {
    state_->pagebuf.clear();
    return 0;
  }
  return 1;
}

bool Engine::CanClose() {
  if (state_->dvistream) std::fclose(state_->dvistream);
  state_->dvistream = nullptr;
  return true;
}

int32_t Engine::ToPixels(int32_t u) const {
  // Pixel coordinates are 16-bit; beyond that they are clipped to the range's ends.
  return Round<int16_t>(dpi * 100.0 * dv_.mag / 1000.0 / dv_.den * u);
}

int Engine::LoadFont(const dvi::ByteReader& file, int32_t& curloc) {
  dvi::TexFont f;
  int64_t next = 0;
  if (!dvi::ReadFontDef(file, curloc, f, next)) {
    errorst = "bad font definition";
    return 0;
  }
  if (f.name.starts_with("em")) f.name[0] = 'c';
  if (f.name.starts_with("EM")) f.name[0] = 'C';
  if (!SafeFontName(f.name)) {
    errorst = "Font name \"" + f.name + "\" is not a plain file name; refused";
    pagecount = 0;
    return 0;
  }

  const std::string prefix = dvi::FontPrefix(f.name);
  f.facename = settings_.defaultc;
  for (const dvi::map& m : settings_.maparray) {
    if (m.prefix == prefix) {
      f.facename = m.facename;
      f.heightscale = m.heightscale;
      f.widthscale = m.widthscale;
      if (m.style & 1) f.weight = 700;
      if (m.style & 2) f.italic = 1;
      break;
    }
  }
  if (f.facename.size() > dvi::kFaceNameLimit) f.facename.resize(dvi::kFaceNameLimit);

  auto loaded = std::make_shared<LoadedFont>();
  if (!LoadFontFiles(f, *loaded, 0)) {
    pagecount = 0;
    return 0;
  }
  loaded->rec = f;
  state_->loaded.push_back(std::move(loaded));
  fontarray.push_back(std::move(f));
  curloc = static_cast<int32_t>(next);
  return 1;
}

int Engine::LoadFontFiles(dvi::TexFont& f, LoadedFont& out, int depth) {
  // A local font of a virtual font is never TrueType-drawn: its characters are drawn inside packets,
  // where no font is selected by the page.
  if (depth == 0 && NonEmptyFile(dvi::JoinPath(settings_.ttfdir, f.name + ".ttf")))
    return LoadTrueTypeFont(f);
  const int16_t resolution = Round<int16_t>(dpi * f.atsize / f.designsize * dv_.mag / 1000.0);
  // A PK file under pkdir first, as ever; then what TeX Live has: the virtual font (whose TFM has no
  // PK), the PK files METAFONT can make, and the Type 1 font of the map files (where mktexpk would only
  // fail, after a while); then the design's way to the prompt.
  const int32_t page = curpagen;
  // Left out when it cannot be had: what the loader said is then no failure of the document.
  const auto leave_out = [&] {
    notices_.push_back("Font " + f.name + " cannot be had (" + errorst + "); its characters are left out");
    errorst.clear();
    curpagen = page;
    LoadBlankFont(f, out);
    return 1;
  };
  if (!NonEmptyFile(PkdirPath(settings_.pkdir, f.name, resolution)) && finder_) {
    const std::string vf = finder_->FindVf(f.name);
    if (!vf.empty()) {
      if (LoadVirtualFont(f, out, vf, depth)) return 1;
      return skip_missing_ ? leave_out() : 0;
    }
    FontMapEntry entry;
    if (!finder_->HasMetafontSource(f.name) && finder_->FindType1(f.name, entry)) {
      if (LoadType1Font(f, out, entry)) return 1;
    }
  }
  if (!skip_missing_) return LoadPkFont(f, out.pk);
  // The prompt is not asked for a font that may be left out.
  PkPrompt* const prompt = prompt_;
  prompt_ = nullptr;
  const int ok = LoadPkFont(f, out.pk);
  prompt_ = prompt;
  return ok ? 1 : leave_out();
}

int Engine::LoadTrueTypeFont(dvi::TexFont& f) {
  const std::string path = dvi::JoinPath(settings_.tfmdir, f.name + ".tfm");
  uint32_t tfmchecksum = 0;
  std::string why;
  int rc = ReadTfm(path, tfmchecksum, f.tfmwidths, f.widthindex, f.tfmdesign, f.firstchar, &why);
  if (rc == -1 && finder_) {
    // Not under tfmdir: TeX's own TFM file of the font, where the finder has one.
    const std::string found = finder_->FindTfm(f.name);
    if (!found.empty())
      rc = ReadTfm(found, tfmchecksum, f.tfmwidths, f.widthindex, f.tfmdesign, f.firstchar, &why);
  }
  if (rc != 0) {
    // Without widths the font's characters could not be placed: the document is refused.
    errorst = (rc == -1 ? "Can't open TFM file " : "Bad TFM file ") + path;
    const std::string reason = rc == -1 ? UnreadReason(path, why) : std::string();
    if (!reason.empty()) errorst += ": " + reason;
    return 0;
  }
  f.truetype = 1;
  LogFont lf;
  lf.facename = f.name;
  lf.weight = 400;
  lf.charset = 1;
  int tmheight = 16;  // the cell of the platform's default size when no context measures it
  if (metrics_dc_) {
    metrics_dc_->SelectFont(lf);
    tmheight = metrics_dc_->GetTextMetrics().height;
  }
  f.ttheight = Saturate<int16_t>(f.tfmdesign / 10.0 * tmheight * 0.9);
  return 1;
}

int Engine::LoadPkFont(dvi::TexFont& f, std::shared_ptr<PkFont>& pk) {
  f.truetype = 0;
  const int16_t resolution = Round<int16_t>(dpi * f.atsize / f.designsize * dv_.mag / 1000.0);
  const auto pkdir_path = [&](int at) { return PkdirPath(settings_.pkdir, f.name, at); };
  std::string path = pkdir_path(resolution);

  std::string unread;  // why the file tried last was not read, when it exists
  // Takes `file`, drawn `shrink` times smaller than its own resolution, when its checksum is the
  // definition's; else says why in errorst. Every definition is checked against the file on its own,
  // read or not for an earlier one.
  const auto take = [&](const std::string& file, int shrink) {
    unread.clear();
    auto at = state_->pkfiles.find({file, resolution, shrink});
    if (at == state_->pkfiles.end()) {
      std::vector<uint8_t> data;
      std::string why;
      if (!io::ReadWholeFile(file, data, &why)) {
        unread = UnreadReason(file, why);
        curpagen = -1;
        errorst = "Open Error: ";
        return false;
      }
      PkFile loaded;
      loaded.checksum = PkChecksum(data);
      loaded.font = std::make_shared<PkFont>(std::move(data), shrink);
      at = state_->pkfiles.emplace(PkFileKey{file, resolution, shrink}, std::move(loaded)).first;
    }
    const PkFile& loaded = at->second;
    // A virtual font's local font of checksum 0 is taken unchecked, as TeX's DVI tools take it.
    if (loaded.checksum == f.checksum || (vf_local_ && f.checksum == 0)) {
      f.pklength = static_cast<uint32_t>(loaded.font->data().size());
      pk = loaded.font;
      return true;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "checksum error,%08lx against %08lx",
                  static_cast<unsigned long>(f.checksum), static_cast<unsigned long>(loaded.checksum));
    errorst = buf;
    curpagen = -1;
    return false;
  };
  // Not to be had at its resolution (METAFONT cannot make some fonts at the smallest sizes): the file at
  // the first multiple of it there is, under pkdir or through the finder, its glyphs reduced. What the
  // prompt then says is still about the file at the resolution asked.
  std::string drawn;  // the file that stands in, when it is not the one asked for
  int drawn_shrink = 1;
  const auto take_larger = [&] {
    const std::string why = errorst, was_unread = unread;
    const int32_t page = curpagen;
    for (int k = 2; k <= kMaxShrink; ++k) {
      const int at = resolution * k;
      std::string file = pkdir_path(at);
      // The finder only when pkdir has no such file: it may run mktexpk.
      if (!take(file, k)) {
        file = finder_ ? finder_->FindPk(f.name, at) : std::string();
        if (file.empty() || !take(file, k)) continue;
      }
      drawn = file;
      drawn_shrink = k;
      return true;
    }
    errorst = why;
    unread = was_unread;
    curpagen = page;
    return false;
  };
  if (take(path, 1)) return 1;
  // A file there that was refused, rather than none: what stands in for it is said.
  const std::string asked = path;
  const std::string refusal = errorst.starts_with("checksum error") ? errorst : unread;
  const auto tell = [&] {
    std::string what = refusal.empty()
                           ? "No PK file of " + f.name + " at " + std::to_string(resolution) + " dpi"
                           : "PK file " + asked + ": " + refusal;
    what += "; drawing " + drawn;
    if (drawn_shrink > 1) what += " reduced " + std::to_string(drawn_shrink) + " times";
    notices_.push_back(what + " instead");
  };
  for (int pass = 1;; ++pass) {
    // Not where pkdir says (or not the right file): the finder's, once, a larger file reduced, then the
    // prompt.
    std::string found;
    if (pass == 1 && finder_) found = finder_->FindPk(f.name, resolution);
    // Without a finder (the look-up turned off) the prompt comes as it always did.
    if (pass == 1 && finder_ && found.empty() && resolution > 0 && take_larger()) {
      tell();
      return 1;
    }
    const bool from_finder = !found.empty();
    if (from_finder) {
      path = found;
    } else if (!prompt_ || !prompt_->AskReplacement("replacement of PK file", errorst, path)) {
      break;
    }
    if (path.empty()) break;
    if (take(path, 1)) {
      // The user's own answer to the prompt needs no word; the finder's choice does, when it replaced
      // a file that was there.
      if (from_finder && !refusal.empty()) {
        drawn = path;
        tell();
      }
      return 1;
    }
  }
  // Given up: the reason names the file it concerns.
  if (!path.empty()) {
    errorst += (errorst.ends_with(' ') ? "" : ": ") + path;
    if (!unread.empty()) errorst += ": " + unread;
  }
  return 0;
}

}  // namespace engine
