/*
 * Fills Options in three passes: defaults from the environment and fontconfig, then the command
 * line over them, then absolute paths and read checks on what resulted. The defaults come first so
 * that the usage text can show the cache folder and font that would be used. Options stand before
 * the one source file, and the first problem met ends the parse.
 */
#include "pipeline/options.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include "io/program_files.h"
#include "pipeline/installed.h"

namespace fs = std::filesystem;

namespace pipeline {
namespace {

// A variable that is set but empty counts as unset.
std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// The path need not exist. "." and ".." are resolved by name alone, and if the current folder
// cannot be had the path is returned as given.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

void Usage(std::FILE* f, const Options& o) {
  // The string built for the font lives until the end of this full expression, so its c_str()
  // stays valid while fprintf runs.
  std::fprintf(
      f,
      "Usage: big5tex [options] SOURCE.tex\n"
      "\n"
      "Typesets a Big5 (or UTF-8) TeX or LaTeX source and leaves SOURCE.pdf beside it.\n"
      "\n"
      "  --ps            write SOURCE.ps (PostScript) instead of the PDF\n"
      "  --pdf           write the PDF (the default)\n"
      "  -o, --output F  write the result to F instead\n"
      "  --keep          also leave the marked DVI (SOURCE.dvi) and the subfont DVI (SOURCE-subfonts.dvi)\n"
      "                  beside the result\n"
      "  --view          also leave SOURCE.dvi beside the result and open it in lumora\n"
      "  --times         print the time each step took\n"
      "  --utf8          read the sources as UTF-8 (found by itself when a file is valid UTF-8)\n"
      "  --src-specials  have TeX write source specials, for lumora's inverse search\n"
      "  --timeout S     stop any program the run starts after S seconds (default %d)\n"
      "  --ttf FILE      the TrueType font of the Chinese characters (default %s)\n"
      "  --face N|NAME   the face of a font collection (.ttc) given with --ttf\n"
      "  --bold-ttf FILE a Big5 TrueType bold font for the faces of bold TeX fonts (cmbx);\n"
      "                  without it the PDF driver strokes the regular font\n"
      "  --config FILE   tessaro's configuration: the Chinese face of each TeX font family\n"
      "                  (default: cmbx to mingbold, everything else to mingrel)\n"
      "  --cache DIR     where the subfonts are made and kept (default %s)\n",
      o.timeout_seconds,
      o.ttf.empty() ? "none installed" : (o.ttf + (o.face.empty() ? "" : ", face " + o.face)).c_str(),
      o.cache.c_str());
}

}  // namespace

ParseOutcome ParseOptions(int argc, const char* const* argv, Options& o, std::FILE* out, std::FILE* err) {
  // The marker macros beside the program (the build tree and an installed tree alike), and an installed
  // Chinese font.
  o.texdir = Env("BIG5TEX_TEXDIR", io::ShareFolder() + "/texmf/tex/generic/big5tex");
  // With BIG5TEX_TTF set fontconfig is not asked, and the face stays empty.
  o.ttf = Env("BIG5TEX_TTF", "");
  if (o.ttf.empty()) {
    if (const std::optional<InstalledFont> font = FindChineseFont()) {
      o.ttf = font->file;
      o.face = font->face;
    }
  }
  const std::string home = Env("HOME", "/tmp");
  // BIG5TEX_CACHE is taken as it is; otherwise big5tex is added to XDG_CACHE_HOME or to HOME's
  // .cache. With neither of the first two set and HOME=/home/u this gives /home/u/.cache/big5tex.
  o.cache = Env("BIG5TEX_CACHE", Env("XDG_CACHE_HOME", home + "/.cache") + "/big5tex");
  auto fail = [&](const std::string& message, bool usage = false) {
    if (usage) Usage(err, o);
    std::fprintf(err, "big5tex: %s\n", message.c_str());
    return ParseOutcome::kError;
  };
  int k = 1;
  for (; k < argc; ++k) {
    const std::string_view a = argv[k];
    // Takes the next argument whatever it looks like, even one that starts with a dash, and moves
    // k so that the loop passes it by.
    auto value = [&](std::string& into) {
      if (k + 1 >= argc) return false;
      into = argv[++k];
      return true;
    };
    if (a == "--") {
      ++k;
      break;
    }
    if (a == "--ps" || a == "--pdf") {
      // "--ps" becomes "ps"; of several format options the last one holds.
      o.format = a.substr(2);
    } else if (a == "--view") {
      o.view = true;
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--times") {
      o.times = true;
    } else if (a == "--utf8") {
      o.utf8 = true;
    } else if (a == "--src-specials") {
      o.src_specials = true;
    } else if (a == "-o" || a == "--output") {
      if (!value(o.output)) return fail(std::string(a) + " needs a file");
    } else if (a == "--ttf") {
      if (!value(o.ttf)) return fail("--ttf needs a file");
      // The face found so far belongs to the earlier font and would select a wrong one in the new
      // file. A --face for this font therefore comes after --ttf.
      o.face.clear();
    } else if (a == "--face") {
      if (!value(o.face)) return fail("--face needs a face number or name");
    } else if (a == "--bold-ttf") {
      if (!value(o.bold_ttf)) return fail("--bold-ttf needs a file");
    } else if (a == "--config") {
      if (!value(o.config)) return fail("--config needs a file");
    } else if (a == "--cache") {
      if (!value(o.cache)) return fail("--cache needs a folder");
    } else if (a == "--timeout") {
      std::string t;
      int n = 0;
      const bool read = value(t);
      // The whole argument must be a number of at least 1 that fits an int: "30s" leaves r.ptr
      // before the end, "0" fails the range test, and too large a number sets r.ec.
      const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
      if (!read || r.ec != std::errc() || r.ptr != t.data() + t.size() || n < 1)
        return fail("--timeout needs a whole number of seconds");
      o.timeout_seconds = n;
    } else if (a == "--version") {
      std::fputs("big5tex (Big5 TeX tools) " BIG5_VERSION "\n", out);
      return ParseOutcome::kHelp;
    } else if (a == "-h" || a == "--help") {
      // Defaults are shown as changed by the options before this one, so --cache DIR --help prints
      // DIR.
      Usage(out, o);
      // Returns before the checks on source and font, so help works without either.
      return ParseOutcome::kHelp;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is not an option and ends the loop as the source name.
      return fail("unknown option " + std::string(a), true);
    } else {
      break;
    }
  }
  // Exactly one argument may remain. "doc.tex --ps" stops at doc.tex with two left and gets the
  // usage.
  if (argc - k != 1) {
    Usage(err, o);
    return ParseOutcome::kError;
  }
  o.source = argv[k];
  o.source_path = Absolute(o.source);
  // Tested only now, since --ttf may have supplied a font where none is installed.
  if (o.ttf.empty()) {
    std::string families;
    for (const char* family : kChineseFamilies)
      families += std::string(families.empty() ? "" : " or ") + family;
    return fail("no Chinese TrueType font found (" + families +
                "; Debian's fonts-arphic-bsmi00lp has the first); name one with --ttf");
  }
  o.ttf = Absolute(o.ttf);
  if (!o.bold_ttf.empty()) o.bold_ttf = Absolute(o.bold_ttf);
  o.cache = Absolute(o.cache);
  o.texdir = Absolute(o.texdir);
  // Empty means not given here and for the bold font and configuration, so an empty string must
  // not be turned into a path.
  if (!o.output.empty()) o.output = Absolute(o.output);
  if (!o.config.empty()) o.config = Absolute(o.config);
  if (access(o.ttf.c_str(), R_OK) != 0)
    return fail(o.ttf + ": the Chinese TrueType font cannot be read (see --ttf)");
  if (!o.bold_ttf.empty() && access(o.bold_ttf.c_str(), R_OK) != 0)
    return fail(o.bold_ttf + ": the bold TrueType font cannot be read (see --bold-ttf)");
  if (!o.config.empty() && access(o.config.c_str(), R_OK) != 0)
    return fail(o.config + ": the configuration cannot be read");
  return ParseOutcome::kRun;
}

}  // namespace pipeline
