/*
 * Gets the subfonts a document needs into a font cache and tells dvipdfmx or dvips where they are.
 * PlaceFaces has to run first, because it sets the `folder` of each face that MakeMissingSubfonts
 * and WriteFontMap read. MakeMissingSubfonts checks the cached files, makes the missing or broken
 * ones on threads in a temporary folder, has Ghostscript measure their VM, and renames them into
 * the cache as its last step. WriteFontMap then links the cached fonts into a working folder and
 * writes the encoding and the map there. All three give false with the reason in `error`.
 */
#include "pipeline/subfonts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "big5/subfont.h"
#include "converter/tessaro.h"
#include "dvi/bytes.h"
#include "fontgen/make_subfont.h"
#include "fontgen/tfm_writer.h"
#include "fontgen/tounicode.h"
#include "fontgen/truetype_reader.h"
#include "fontgen/type1_assembler.h"
#include "io/mapped_file.h"
#include "pipeline/files.h"
#include "pipeline/process.h"
#include "vmpatch/vmpatch.h"

namespace fs = std::filesystem;

namespace pipeline {
namespace {

constexpr int32_t kUidPrefix = 4000;
// Each subfont is short work that mostly computes; more threads than this gain nothing on any machine.
constexpr unsigned kMaxFontThreads = 64;

// The path with its size and modification time, so that a TrueType font replaced under the same
// name gives another cache key and its subfonts are made anew. An empty path, or one that stat
// cannot reach, stands for itself.
std::string Identity(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return path;
  return path + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// FNV-1a: a short, stable key for a folder name, not a defence against anyone.
std::string Key(const std::string& text) {
  // The 64-bit hash prints as 16 hex digits, which with the closing zero fill `buf`; the first 12
  // digits (48 bits) are kept. Changing anything here changes the folder names, so that fonts
  // cached before are no longer found.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return std::string(buf, 12);
}

// Walks the segment headers without decoding what is in them: it finds a font cut short or with
// bytes after its end, not one with damaged contents. Gives an empty string when the structure
// holds.
std::string PfbProblem(const std::string& bytes) {
  // Segments: ASCII (type 1), binary (2), ASCII (1), then the end marker (3), which must end the file.
  static constexpr int kTypes[] = {1, 2, 1};
  size_t at = 0;
  for (int type : kTypes) {
    if (at + 6 > bytes.size()) return "cut short";
    if (static_cast<uint8_t>(bytes[at]) != 0x80 || bytes[at + 1] != type) return "not a PFB font";
    // The length is stored low byte first: 10 02 00 00 in hex is 0x210, or 528 bytes. Each byte
    // goes through uint8_t because a plain char may be signed, and 0x80 and above would then
    // spread ones over the higher bits.
    const uint32_t length = uint32_t(uint8_t(bytes[at + 2])) | uint32_t(uint8_t(bytes[at + 3])) << 8 |
                            uint32_t(uint8_t(bytes[at + 4])) << 16 | uint32_t(uint8_t(bytes[at + 5])) << 24;
    // Position 6 is at most the size after the check above, so compare cannot throw; a file that
    // ends there merely fails to match.
    if (at == 0 && bytes.compare(6, 2, "%!") != 0) return "not a PFB font";
    at += 6;
    // Compared with what is left rather than by adding to `at`, so that a huge length cannot
    // overflow the sum.
    if (length > bytes.size() - at) return "cut short";
    at += length;
  }
  if (at + 2 > bytes.size()) return "cut short";
  // The end marker is two bytes with no length after them.
  if (static_cast<uint8_t>(bytes[at]) != 0x80 || bytes[at + 1] != 3 || at + 2 != bytes.size())
    return "not a PFB font";
  return "";
}

// Checks a TFM by its own arithmetic: the twelve two-byte numbers at its start give the size of
// each part, and these must add up to the file's length.
std::string TfmProblem(const std::string& bytes) {
  if (bytes.size() < 24) return "cut short";
  const dvi::ByteReader r(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  int64_t word[12];
  for (int i = 0; i < 12; ++i) word[i] = r.uint2(2 * i);
  const int64_t lf = word[0], lh = word[1], bc = word[2], ec = word[3];
  // `lf` counts four-byte words, so a longer file than it promises is as wrong as a shorter one,
  // though only the latter is called cut short.
  if (lf * 4 != int64_t(bytes.size())) return lf * 4 > int64_t(bytes.size()) ? "cut short" : "not a TFM file";
  int64_t sum = 6 + lh + (ec - bc + 1);
  for (int i = 4; i < 12; ++i) sum += word[i];
  // For example, lh 2, bc 0, ec 255 and 20 words of tables give 6 + 2 + 256 + 20 = 284, so lf must
  // be 284 and the file 1136 bytes. A bc of ec + 1 is allowed: it means a font with no characters.
  // Signed 64-bit numbers keep ec - bc from wrapping.
  if (lh < 2 || bc > ec + 1 || ec > 255 || sum != lf) return "not a TFM file";
  return "";
}

// Uses lstat, so that a link in the cache is reported instead of followed. `check` sees only the
// bytes of a regular file that is not empty and could be read. MakeMissingSubfonts looks for the
// word "missing" in the result, so it must stay as it is.
std::string FileProblem(const std::string& path, std::string (*check)(const std::string&)) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_size == 0) return "empty";
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return "unreadable";
  return check(bytes);
}

// PostScript string syntax for a path: backslash and parentheses escaped.
std::string PsString(const std::string& s) {
  std::string out = "(";
  for (char c : s) {
    // An unbalanced parenthesis left bare would end the string in the wrong place, and Ghostscript
    // would read the rest of the path as program text.
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c;
  }
  return out + ")";
}

// Syncing a folder puts its entries on the disk, and so the renames made in it; syncing the files
// alone does not promise that.
bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

// Names each face's folder after the face and a key of what its fonts are made from, so that a
// change of font, width or identity leads to a new folder instead of to stale fonts. The chosen
// collection face enters the key only for faces that use the default TrueType font, as only those
// take it when made. Emboldening is left out, since it is applied through the font map and the
// cached files are the same.
bool PlaceFaces(const SubfontOptions& options, SubfontRequestList& list, std::string& error) {
  for (auto& [name, face] : list.faces) {
    const std::string ttf =
        face.ttf.empty() ? Identity(options.ttf) + (options.face.empty() ? "" : " face " + options.face)
                         : Identity(face.ttf);
    const std::string key = Key(options.identity + "\n" + ttf + "\n" + name + "\n" + face.widthfont + " " +
                                std::to_string(face.widthsum));
    face.folder = options.cache + "/" + name + "-" + key;
    std::error_code ec;
    fs::create_directories(face.folder, ec);
    if (ec || !fs::is_directory(face.folder)) {
      error = options.cache + ": cannot make the font cache folder" + (ec ? " (" + ec.message() + ")" : "");
      return false;
    }
  }
  return true;
}

// The .pfb is looked at first, and the .tfm only when the .pfb is good. The path stands before the
// reason because the text is shown to the user as it is.
std::string CachedFontProblem(const std::string& pfb, const std::string& tfm) {
  std::string problem = FileProblem(pfb, PfbProblem);
  if (!problem.empty()) return pfb + ": " + problem;
  problem = FileProblem(tfm, TfmProblem);
  if (!problem.empty()) return tfm + ": " + problem;
  return "";
}

// Works in stages, each of which needs the one before: find what to make, read the TrueType fonts
// and widths, make the files, measure and patch them, rename them. Until the renames nothing in
// the faces' folders is touched, so an earlier failure leaves the cache as it was. A rename that
// fails part way leaves the files already moved, and the next run finds and makes the rest.
bool MakeMissingSubfonts(const SubfontOptions& options, const SubfontRequestList& list, std::string& error) {
  struct Job {
    std::string name;
    const Face* face;
    int number;
  };
  std::vector<Job> todo;
  for (const std::string& name : list.names) {
    // A subfont's name is its face's name and two digits: "abc07" belongs to face "abc" and is
    // number 7. The face must be in the list, or `at` throws.
    const Face& face = list.faces.at(name.substr(0, name.size() - 2));
    const std::string problem =
        CachedFontProblem(face.folder + "/" + name + ".pfb", face.folder + "/" + name + ".tfm");
    if (problem.empty()) continue;
    // A cached font that is there but broken is made again, and said so: a fallback is never silent.
    if (problem.find(": missing") == std::string::npos && options.out)
      std::fprintf(options.out, "big5tex: cached subfont %s; making it again\n", problem.c_str());
    todo.push_back({name, &face, std::stoi(name.substr(name.size() - 2))});
  }
  if (todo.empty()) return true;
  if (options.out) {
    std::fprintf(options.out, "big5tex: making %zu subfonts into %s\n", todo.size(), options.cache.c_str());
    std::fflush(options.out);
  }
  // Made beside the faces' folders, so that each finished file is renamed into place: a reader never
  // sees half a font, and a failed run leaves none behind.
  TempFolder made(options.cache + "/.made.");
  if (!made.ok()) {
    error = options.cache + ": cannot write the font cache folder";
    return false;
  }
  // Each TrueType font the faces to make need, read once.
  struct Truetype {
    io::MappedFile file;
    fontgen::FontFile box;
  };
  // Keyed by path, so that faces sharing a TrueType font share one mapping. Filled before the
  // threads start and only read by them, which is why they use it without the lock.
  std::map<std::string, std::unique_ptr<Truetype>> truetypes;
  for (const Job& job : todo) {
    const std::string& path = job.face->ttf.empty() ? options.ttf : job.face->ttf;
    std::unique_ptr<Truetype>& t = truetypes[path];
    if (t) continue;
    t = std::make_unique<Truetype>();
    if (!t->file.Open(path)) {
      error = path + ": cannot read the TrueType font";
      return false;
    }
    const dvi::ByteReader file(t->file.bytes());
    std::string why, note;
    const std::string& face = path == options.ttf ? options.face : std::string();
    if (!fontgen::readface(file, face, t->box, why, note) || !fontgen::readtables(file, t->box, why) ||
        !fontgen::readhead(file, t->box, why)) {
      error = path + ": " + why;
      return false;
    }
  }
  std::set<std::string> fonts;
  for (const Job& job : todo)
    if (!job.face->widthfont.empty()) fonts.insert(job.face->widthfont);
  // find_tfm is asked once for all the width fonts together, and not at all when no face names
  // one. Its answer must hold an entry for each font asked for, since `at` below throws otherwise.
  const std::map<std::string, std::string> tfm =
      fonts.empty() ? std::map<std::string, std::string>() : options.find_tfm(fonts);
  std::map<const Face*, int32_t> widths;
  for (const Job& job : todo) {
    if (widths.count(job.face)) continue;
    // TFM widths are fixed-point numbers with 20 fraction bits, so 1 << 20 is 1.0, a character as
    // wide as the design size. It stands for faces with no width font; the others take the width
    // of that font's M.
    int32_t width = 1 << 20;
    if (!job.face->widthfont.empty()) {
      const std::string& path = tfm.at(job.face->widthfont);
      std::string bytes, why;
      if (!ReadWholeFile(path, bytes) ||
          !fontgen::TfmCharWidth(
              std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 'M',
              width, why)) {
        error = path + ": " + (why.empty() ? "cannot be read" : why);
        return false;
      }
    }
    widths[job.face] = width;
  }

  std::atomic<size_t> next{0};
  std::mutex lock;
  std::string failure;
  std::set<std::string> said;
  auto work = [&] {
    // The atomic counter gives each index to one thread only, and a thread ends when it draws one
    // past the list. A failure does not stop the others: they finish the list, and the first
    // failure recorded is the one reported.
    for (size_t k; (k = next++) < todo.size();) {
      const Job& job = todo[k];
      fontgen::SubfontRequest request;
      request.subfont = job.number;
      request.fontname = job.face->name;
      request.uidprefix = kUidPrefix;
      if (job.face->ttf.empty()) request.face = options.face;
      request.components = true;
      std::string clear, messages, pfb, why;
      const Truetype& ttf = *truetypes.at(job.face->ttf.empty() ? options.ttf : job.face->ttf);
      const fontgen::FontFile& box = ttf.box;
      const bool ok = fontgen::MakeSubfont(ttf.file.bytes(), request, clear, messages) &&
                      fontgen::AssembleType1(clear, fontgen::FontFormat::kPfb, pfb, why);
      fontgen::SubfontMetrics metrics = fontgen::MetricsFromBox(box.fontymin, box.fontymax, box.unitsperem);
      metrics.width = widths.at(job.face);
      const std::string base = made.path() + "/" + job.name;
      // The .tfm is final and goes to the disk now. The .pfb is still to get its VM usage line, so
      // it is synced only after that.
      const bool written = ok && WriteWholeFile(base + ".pfb", pfb, false) &&
                           WriteWholeFile(base + ".tfm", fontgen::WriteSubfontTfm(metrics, job.name), true);
      // Guards `failure`, `said` and the progress output; the slow work above runs outside it.
      std::lock_guard<std::mutex> guard(lock);
      if (!ok) {
        if (failure.empty()) failure = "making " + job.name + " failed: " + (why.empty() ? messages : why);
      } else if (!written) {
        if (failure.empty())
          failure = made.path() + ": cannot write " + job.name + ": " + std::strerror(errno);
      } else if (options.out) {
        std::fprintf(options.out, "big5tex:   %s\n", job.name.c_str());
        // What the maker could not draw (a broken glyph, the face it took), each line once a run.
        for (size_t at = 0, end; at < messages.size(); at = end + 1) {
          end = messages.find('\n', at);
          if (end == std::string::npos) end = messages.size();
          const std::string line = messages.substr(at, end - at);
          if (!line.empty() && said.insert(line).second)
            std::fprintf(options.out, "big5tex:   %s: %s\n", job.name.c_str(), line.c_str());
        }
        std::fflush(options.out);
      }
    }
  };
  const unsigned threads =
      std::min<unsigned>({converter::AvailableCores(), kMaxFontThreads, static_cast<unsigned>(todo.size())});
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too; with a single core no thread is started and
  // the call below does everything.
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (!failure.empty()) {
    while (!failure.empty() && failure.back() == '\n') failure.pop_back();
    error = failure;
    return false;
  }

  // Their VM usage, measured by Ghostscript in one run: the VM in use before and after each font loads.
  std::string ps;
  for (const Job& job : todo) {
    ps += "save vmstatus pop /before exch def pop " + PsString(made.path() + "/" + job.name + ".pfb") +
          " (r) file .loadfont vmstatus pop before sub = pop restore\n";
  }
  const std::string vmps = options.scratch + "/vm.ps", vmout = options.scratch + "/vm.out";
  if (!WriteWholeFile(vmps, ps, false)) {
    error = "cannot write " + vmps;
    return false;
  }
  ProcessRequest gs;
  // With -dSAFER Ghostscript refuses to open files it was not given, so the folder of the new
  // fonts has to be permitted by name.
  gs.argv = {
      "gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-dSAFER", "--permit-file-read=" + made.path() + "/",
      vmps};
  gs.output = vmout;
  gs.timeout_seconds = options.timeout_seconds;
  // Run after the threads are joined; RunProcess keeps track of one running program at a time. A
  // stop signal also ends up here as a run that is not ok, and the temporary folder goes with the
  // return.
  const ProcessResult measured = RunProcess(gs);
  std::string figures;
  // The result is not checked: an unreadable file leaves `figures` empty, and the first getline
  // below then reports it.
  ReadWholeFile(vmout, figures);
  if (!measured.ok()) {
    error =
        "Ghostscript could not load the subfonts: " + Describe(gs, measured) + "\n" + FirstLines(figures, 3);
    return false;
  }
  std::istringstream lines(figures);
  for (const Job& job : todo) {
    std::string line;
    // The output file holds standard error as well, so a warning may stand where a figure is
    // expected. Only a line of nothing but digits is taken; anything else fails the run rather
    // than shifting the figures to the wrong fonts.
    if (!std::getline(lines, line) || line.empty() ||
        line.find_first_not_of("0123456789") != std::string::npos) {
      error = "Ghostscript gave no VM figure for " + job.name + ": " + FirstLines(figures, 3);
      return false;
    }
    char text[64];
    const long vm = std::stol(line);
    // Each %% prints one percent sign, so 33000 gives "%%VMusage: 033000 033000", the same figure
    // in both places.
    std::snprintf(text, sizeof text, "%%%%VMusage: %06ld %06ld", vm, vm);
    const std::string path = made.path() + "/" + job.name + ".pfb";
    // "r+b" changes the file in place; a "w" mode would empty the font.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    vmpatch::VmusageLine found;
    const bool patched = f != nullptr && vmpatch::Patch(f, vmpatch::ReadVmline(std::string_view(text)),
                                                        found) == vmpatch::PatchResult::kPatched;
    const bool synced = f != nullptr && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (f != nullptr) std::fclose(f);
    if (!patched || !synced) {
      error = "cannot write the VM usage line of " + path;
      return false;
    }
  }
  std::vector<std::string> folders;
  for (const Job& job : todo) {
    // The .pfb goes last, so that once it arrives its .tfm is already there. The temporary folder
    // lies under the cache like the faces' folders, which lets rename replace a broken file in one
    // step.
    for (const char* ext : {".tfm", ".pfb"}) {
      const std::string from = made.path() + "/" + job.name + ext;
      const std::string to = job.face->folder + "/" + job.name + ext;
      if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = job.face->folder + ": cannot write into the font cache: " + std::strerror(errno);
        return false;
      }
    }
    if (std::find(folders.begin(), folders.end(), job.face->folder) == folders.end())
      folders.push_back(job.face->folder);
  }
  // The result is not used: the fonts are in place already, and one lost before it reached the
  // disk is found and made again by a later run.
  for (const std::string& folder : folders) SyncFolder(folder);
  return true;
}

// For dvips: run by its font set-up (texps.pro's rf) inside the copy of a subfont's dictionary, after
// ReEncodeFont, EmboldenCJK makes the copy a Type 3 font that fills the subfont's outlines and strokes
// them 12 units wide (about as heavy as dvipdfmx's -b 0.2), its box grown by the stroke.
constexpr const char* kEmboldenPro = R"(%!PS-Adobe-3.0 Resource-ProcSet
/EmboldenCJK {
  currentdict dup length dict copy /CJKEmboldenBase exch definefont /CJKBase exch def
  /FontType 3 def
  /FontBBox [-12 -212 1012 912] def
  /BuildChar {
    exch begin
    CJKBase [1000 0 0 1000 0 200] makefont setfont
    ( ) dup 0 4 -1 roll put dup stringwidth -12 -212 1012 912 setcachedevice
    0 0 moveto false charpath 12 setlinewidth 1 setlinejoin gsave fill grestore stroke
    end
  } bind def
} bind def
)";

// Fills `folder` for one run of the driver. It expects the cache to be complete, since a link is
// made without looking at its target, and the links must not exist yet, since create_symlink fails
// on a name already taken. Errors in making the two folders show up at the first link.
bool WriteFontMap(const SubfontRequestList& list, const std::string& folder, const std::string& mapname,
                  bool pdf, std::string& error) {
  // The fonts build their encoding (cjk1 to cjk256) with a PostScript loop that neither driver reads,
  // so the map gives it again as a file.
  std::string enc = "/CJKSubfontEncoding [\n";
  // Code 0 is cjk1 and code 255 is cjk256, the names being one ahead of the codes.
  for (int c = 1; c <= 256; ++c) enc += "/cjk" + std::to_string(c) + "\n";
  enc += "] def\n";
  std::error_code ec;
  fs::create_directories(folder + "/fonts", ec);
  fs::create_directories(folder + "/tfm", ec);
  std::string map;
  for (const std::string& name : list.names) {
    const Face& face = list.faces.at(name.substr(0, name.size() - 2));
    for (const char* kind : {"fonts", "tfm"}) {
      const std::string ext = std::string(kind) == "fonts" ? ".pfb" : ".tfm";
      fs::create_symlink(face.folder + "/" + name + ext, folder + "/" + kind + "/" + name + ext, ec);
      if (ec) {
        error = "cannot link " + name + ext + " into " + folder + ": " + ec.message();
        return false;
      }
    }
    // The dvips line for a bold "abc07" reads: abc07 abc07 " CJKSubfontEncoding ReEncodeFont
    // EmboldenCJK " <cjksub.enc <cjkbold.pro <abc07.pfb. The re-encoding has to come before
    // EmboldenCJK, which copies the dictionary as it finds it.
    if (!pdf) {
      map += name + " " + name + " \" CJKSubfontEncoding ReEncodeFont" +
             (face.embolden ? " EmboldenCJK" : "") + " \" <cjksub.enc " +
             (face.embolden ? "<cjkbold.pro " : "") + "<" + name + ".pfb\n";
      continue;
    }
    // The ToUnicode CMap, kept in the face's cache folder beside the font (made once, renamed into
    // place whole; one cut short or a link is made again) and linked.
    const std::string cmap = fontgen::ToUnicodeCMapName(name);
    const std::string cached = face.folder + "/" + cmap;
    std::string have;
    struct stat st {};
    if (lstat(cached.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ReadWholeFile(cached, have) ||
        !have.ends_with("%%EndResource\n%%EOF\n")) {
      const std::string text = fontgen::SubfontToUnicodeCMap(std::stoi(name.substr(name.size() - 2)), cmap);
      // The process number keeps two runs that fill the same cache folder from writing into each
      // other's part file.
      const std::string part = cached + "." + std::to_string(getpid());
      if (!WriteWholeFile(part, text, false) || std::rename(part.c_str(), cached.c_str()) != 0) {
        error = "cannot write the ToUnicode map " + cmap + " into " + face.folder;
        return false;
      }
    }
    fs::create_symlink(cached, folder + "/" + cmap, ec);
    if (ec) {
      error = "cannot link " + cmap + " into " + folder + ": " + ec.message();
      return false;
    }
    // dvipdfmx's own format, which has the options: the TFM name, the encoding file (named with its
    // extension: a bare name is first looked for as a CMap, all over the TeX tree), the font file.
    map += name + " cjksub.enc " + name + ".pfb -u " + cmap +
           (face.embolden ? std::string(" -b ") + kEmbolden : "") + "\n";
  }
  if (!WriteWholeFile(folder + "/cjksub.enc", enc, false) ||
      (!pdf && !WriteWholeFile(folder + "/cjkbold.pro", kEmboldenPro, false)) ||
      !WriteWholeFile(folder + "/" + mapname, map, false)) {
    error = "cannot write the font map into " + folder;
    return false;
  }
  return true;
}

}  // namespace pipeline
