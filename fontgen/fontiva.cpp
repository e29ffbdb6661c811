#include "fontgen/fontiva.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "big5/subfont.h"
#include "fontgen/make_subfont.h"
#include "fontgen/tfm_writer.h"
#include "fontgen/truetype_reader.h"
#include "fontgen/type1_assembler.h"
#include "io/mapped_file.h"
#include "io/output_file.h"

namespace fontgen {

namespace {

constexpr const char* kUsage =
    "Usage: Fontiva ttffile subfont fontname UID_prefix\n"
    "\n"
    "  with subfont: [1,55]\n"
    "       fontname: e.g. Morwen\n"
    "       UID_prefix: [4000,16777]\n"
    "\n"
    "  PS Fontname is fontname+subfont(%02d)\n";

constexpr const char* kHelp =
    "Usage: fontiva [options] TTFFILE SUBFONT FONTNAME UID_PREFIX\n"
    "Writes subfont SUBFONT (1 to 55) of a Big5 TrueType font as a Type 1 font on standard output.\n"
    "\n"
    "  --pfa, --pfb         the font encrypted and loadable (default: the clear text)\n"
    "  --tfm FILE           also write its TFM file\n"
    "  --width-from TFM     characters as wide as that TeX font's letter M (default 1 em)\n"
    "  --face NUMBER|NAME   the face of a font collection (.ttc); default the first\n"
    "  --components         build composite glyphs from their components (default: written empty)\n"
    "  --help               show this text\n"
    "  --version            show the version\n";

// Read as strtol reads: leading blanks and a sign allowed, no number reads as 0. A value beyond 32 bits
// is out of every accepted range, so it is kept out of range rather than wrapped.
long ReadNumber(const char* text) { return std::strtol(text, nullptr, 10); }

// A subfont cut short by a full disk or a closed pipe is no subfont: the run fails like a refused font.
int WriteFailure(std::FILE* err, const char* what, int error) {
  std::fprintf(err, "Can't write %s: %s\n", what, std::strerror(error));
  return -1;
}

struct Options {
  FontFormat format = FontFormat::kClearText;
  const char* tfm = nullptr;
  const char* widthfrom = nullptr;
  const char* face = "";
  bool components = false;
  char info = 0;  // 'h' or 'v': --help or --version asked
  int first = 1;  // index of the first positional argument
};

// Gives false after a message for an option it does not know or one without its value.
bool ReadOptions(int argc, const char* const* argv, Options& o, std::FILE* err) {
  int k = 1;
  for (; k < argc && std::strncmp(argv[k], "--", 2) == 0; ++k) {
    const std::string_view a = argv[k];
    if (a == "--") {
      ++k;
      break;
    }
    if (a == "--help" || a == "--version") {
      o.info = a == "--help" ? 'h' : 'v';
    } else if (a == "--components") {
      o.components = true;
    } else if (a == "--pfa" || a == "--pfb") {
      o.format = a == "--pfa" ? FontFormat::kPfa : FontFormat::kPfb;
    } else if (a == "--tfm" || a == "--width-from" || a == "--face") {
      if (k + 1 >= argc) {
        std::fprintf(
            err, a == "--face" ? "Option %s needs a face number or name\n" : "Option %s needs a file name\n",
            argv[k]);
        return false;
      }
      (a == "--tfm" ? o.tfm : a == "--face" ? o.face : o.widthfrom) = argv[++k];
    } else {
      std::fprintf(err, "Unknown option %s\n", argv[k]);
      return false;
    }
  }
  o.first = k;
  return true;
}

bool ReadWidth(const char* path, int32_t& width, std::FILE* err) {
  io::MappedFile tfm;
  if (!tfm.Open(path)) {
    std::fprintf(err, "Can't open TFM file %s\n", path);
    return false;
  }
  std::string error;
  if (!TfmCharWidth(tfm.bytes(), 'M', width, error)) {
    std::fprintf(err, "TFM file %s: %s\n", path, error.c_str());
    return false;
  }
  return true;
}

// Writes the whole file or nothing under its name, by the rule every program's named outputs follow:
// a regular file is replaced only once the new one is complete, a device or a pipe is written in place.
bool WriteFile(const std::string& path, const std::string& bytes, std::FILE* err) {
  io::OutputFile file(path, ".fontiva-");
  std::string why;
  if (!file.Create(&why)) {
    std::fprintf(err, "Can't create file %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  const bool written = file.Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  const int error = errno;
  if (!file.Close() || !written) {
    std::fprintf(err, "Can't write file %s: %s\n", path.c_str(), std::strerror(written ? errno : error));
    return false;
  }
  if (!file.Commit()) {
    std::fprintf(err, "Can't create file %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

int RunChecked(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Options o;
  if (!ReadOptions(argc, argv, o, err)) return -1;
  if (o.info != 0) {
    std::fputs(o.info == 'v' ? "fontiva (Big5 TeX tools) " BIG5_VERSION "\n" : kHelp, out);
    return 0;
  }
  if (argc - o.first < 4) {
    std::fputs(kUsage, err);
    return -1;
  }
  const char* const* args = argv + o.first;
  const long subfont = ReadNumber(args[1]);
  if (subfont < kFirstSubfont || subfont > kLastSubfont) {
    std::fprintf(err, "Subfont %s is outside [1,55]\n", args[1]);
    return -1;
  }
  const long uidprefix = ReadNumber(args[3]);
  if (uidprefix < kFirstUidPrefix || uidprefix > kLastUidPrefix) {
    std::fprintf(err, "UID_prefix %s is outside [4000,16777]\n", args[3]);
    return -1;
  }
  // The TFM file is written last: over the font or the TFM file read, it would destroy an input.
  if (o.tfm != nullptr) {
    for (const char* input : {args[0], o.widthfrom}) {
      if (input != nullptr && io::SameFile(o.tfm, input)) {
        std::fprintf(err, "TFM file %s is the input file %s; choose another name\n", o.tfm, input);
        return -1;
      }
    }
  }
  int32_t width = 1 << 20;
  if (o.widthfrom != nullptr && !ReadWidth(o.widthfrom, width, err)) return -1;
  io::MappedFile ttf;
  if (!ttf.Open(args[0])) {
    std::fputs("Can't open ttffile\n", err);
    return -1;
  }
  SubfontRequest request;
  request.subfont = static_cast<int>(subfont);
  request.fontname = args[2];
  request.uidprefix = static_cast<int32_t>(uidprefix);
  request.face = o.face;
  request.components = o.components;
  std::string text;
  std::string messages;
  const bool streamed = o.format == FontFormat::kClearText;
  const bool made = MakeSubfont(ttf.bytes(), request, text, messages, streamed ? out : nullptr);
  const int write_error = errno;
  const bool write_failed = std::ferror(out) != 0;
  std::fputs(messages.c_str(), err);
  if (write_failed) return WriteFailure(err, "standard output", write_error);
  if (!made) return -1;
  if (!streamed) {
    std::string font;
    std::string error;
    if (!AssembleType1(text, o.format, font, error)) {
      std::fprintf(err, "%s\n", error.c_str());
      return -1;
    }
    if (std::fwrite(font.data(), 1, font.size(), out) != font.size())
      return WriteFailure(err, "standard output", errno);
  }
  if (o.tfm != nullptr) {
    // The font was read once already, so its head table is known to be sound.
    const dvi::ByteReader file(ttf.bytes());
    FontFile box;
    std::string error, note;
    readface(file, request.face, box, error, note);
    readtables(file, box, error);
    readhead(file, box, error);
    SubfontMetrics metrics = MetricsFromBox(box.fontymin, box.fontymax, box.unitsperem);
    metrics.width = width;
    const std::string name = big5::SubfontName(request.fontname, request.subfont);
    if (!WriteFile(o.tfm, WriteSubfontTfm(metrics, name), err)) return -1;
  }
  // The close writes what stdio still holds; its failure is as much a lost subfont as any other.
  if (std::fflush(out) != 0) return WriteFailure(err, "standard output", errno);
  return 0;
}

}  // namespace

int Run(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  try {
    return RunChecked(argc, argv, out, err);
  } catch (const std::bad_alloc&) {
    std::fputs("Not enough memory\n", err);
    return -1;
  }
}

}  // namespace fontgen
