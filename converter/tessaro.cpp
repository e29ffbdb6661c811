#include "converter/tessaro.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <thread>

#include "converter/change.h"
#include "converter/config.h"
#include "converter/source.h"
#include "converter/tfm.h"
#include "dvi/config_line.h"
#include "io/mapped_file.h"
#include "io/output_file.h"
#include "io/whole_file.h"

namespace converter {
namespace {

// The source is brought into memory in parts of this size on kLoaders threads (more contend for the
// mapping rather than load faster: measured).
constexpr size_t kLoadPart = size_t{2} << 20;
constexpr size_t kLoaders = 4;

int error(std::ostream& out, const std::string& message) {
  out << message << '\n';
  return 1;
}

}  // namespace

unsigned AvailableCores() {
  cpu_set_t set;
  // The call fails where the system has more CPUs than cpu_set_t can hold. The fallback may answer
  // 0 when it cannot tell, which max turns into 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1u, std::thread::hardware_concurrency());
}

int RunTessaro(const std::vector<std::string>& all_args, std::ostream& out) {
  // "--jobs N" and "--exact-widths PATH" before the three names; the last three arguments are the
  // names, whatever they say.
  std::vector<std::string> args = all_args;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
    out << (args[0] == "--version"
                ? "tessaro (Big5 TeX tools) " BIG5_VERSION "\n"
                : "Usage: tessaro [--jobs N] CONFIG SOURCE.dvi TARGET.dvi\n"
                  "Sets the marked Chinese characters of a DVI file in Chinese subfonts.\n"
                  "\n"
                  "  CONFIG      tfmdir DIR, ecmap FAMILY FACE SIZE and defaultchinese FACE SIZE\n"
                  "              lines; a file or a pipe\n"
                  "  --jobs N    rewrite on N threads (1 to 1024; default: one per core)\n"
                  "  --help      show this text\n"
                  "  --version   show the version\n");
    return 0;
  }
  unsigned jobs = AvailableCores();
  bool exact_widths = false;
  std::vector<std::string> textdirs;
  while (args.size() > 3) {
    if (args.size() >= 5 && args[0] == "--jobs") {
      unsigned n = 0;
      const std::string& text = args[1];
      const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
      if (r.ec != std::errc() || r.ptr != text.data() + text.size() || n < 1 || n > kMaxJobs) {
        return error(out, "Bad thread count " + text + ": --jobs takes a whole number from 1 to " +
                              std::to_string(kMaxJobs));
      }
      jobs = n;
      args.erase(args.begin(), args.begin() + 2);
    } else if (args.size() >= 5 && args[0] == "--exact-widths") {
      exact_widths = true;
      for (size_t at = 0; at <= args[1].size();) {
        const size_t end = std::min(args[1].find(':', at), args[1].size());
        if (end > at) textdirs.push_back(args[1].substr(at, end - at));
        at = end + 1;
      }
      args.erase(args.begin(), args.begin() + 2);
    } else {
      break;
    }
  }
  if (args.size() != 3) return error(out, "  USAGE: Tessaro inifile sourcedvi targetdvi");
  const std::string& ininame = args[0];
  const std::string& sourcename = args[1];
  const std::string& targetname = args[2];

  std::string text;
  dvi::ConfigFileError why;
  if (!dvi::ReadConfigFile(ininame, text, &why, dvi::ConfigPipes::kRead)) {
    if (why.missing) return error(out, "Can't locate file " + ininame + "\n");
    return error(out, "Can't read file " + ininame + ": " + why.reason);
  }
  const TessaroConfig config = ReadTessaroConfig(text);

  // Writing over the source would destroy what is being converted.
  if (io::SameFile(sourcename, targetname)) {
    return error(out, "Target file " + targetname + " is the source file; choose another name");
  }

  io::MappedFile sourcefile;
  // DVI offsets are 32-bit: a larger file is refused from its size, before a page of it is loaded.
  // On threads the file is not loaded whole before the check: on one thread that takes a third of the
  // whole run. A few threads bring it in from its end, where the check begins, while the check reads the
  // bops; each thread of the rewriting then asks for its own range, mostly loaded by then.
  const bool threads = jobs > 1;
  if (!sourcefile.Open(sourcename,
                       threads ? io::MappedFile::Loading::kOnDemand : io::MappedFile::Loading::kAll,
                       io::kMaxFileSize)) {
    return error(out, sourcefile.too_large() ? "file too large" : "file open error");
  }
  std::atomic<size_t> nextpart{0};
  std::vector<std::thread> loaders;
  struct Join {
    std::vector<std::thread>& threads;
    ~Join() {
      for (std::thread& t : threads) t.join();
    }
  } join{loaders};
  if (threads) {
    const size_t size = sourcefile.bytes().size();
    const size_t parts = (size + kLoadPart - 1) / kLoadPart;
    for (size_t t = 0; t < std::min<size_t>({jobs, kLoaders, parts}); ++t) {
      loaders.emplace_back([&sourcefile, &nextpart, parts, size] {
        for (size_t i; (i = nextpart.fetch_add(1, std::memory_order_relaxed)) < parts;) {
          const size_t at = (parts - 1 - i) * kLoadPart;
          sourcefile.Load(at, std::min(kLoadPart, size - at));
        }
      });
    }
  }
  const dvi::ByteReader file(sourcefile.bytes());
  SourceDvi source;
  if (!open(file, source, out)) return 1;

  for (const TexFont& f : source.fontarray) {
    out << "fontname=" << f.area << ' ' << f.name << " atsize=" << f.atsize << " designsize=" << f.designsize
        << '\n';
  }

  // --exact-widths: the text fonts' TFM files from the font's own area, the option's folders and
  // tfmdir (a folder path in the configuration holds at most 29 characters, too few for TeX's own
  // folders); the subfonts' from tfmdir, as for their checksums.
  TfmWidthFiles tfmfiles;
  std::map<std::string, const dvi::TfmWidths*> textwidths;
  ExactWidths exact;
  if (exact_widths) {
    for (const TexFont& f : source.fontarray) {
      const std::string key = f.area + "/" + f.name;
      if (textwidths.count(key)) continue;
      std::vector<std::string> paths;
      if (!f.area.empty()) paths.push_back(f.area + f.name + ".tfm");
      for (const std::string& dir : textdirs)
        paths.push_back(dir + (dir.empty() || dir.back() == '/' ? "" : "/") + f.name + ".tfm");
      paths.push_back(config.tfmdir + f.name + ".tfm");
      const dvi::TfmWidths* w = nullptr;
      for (const std::string& path : paths) {
        if ((w = tfmfiles.Get(path)) != nullptr) break;
      }
      if (w == nullptr)
        out << "TFM file " << f.name << ".tfm not found: its Chinese keeps the subfonts' widths\n";
      textwidths[key] = w;
    }
    exact.textfont = [&](const TexFont& f) { return textwidths.at(f.area + "/" + f.name); };
    exact.subfont = [&](const std::string& cname) { return tfmfiles.Get(config.tfmdir + cname + ".tfm"); };
  }

  io::OutputFile target(targetname, ".tessaro-");
  if (!target.Create()) return error(out, "Can't create file " + targetname);
  // The target is mostly a little smaller than the source (a marker's five bytes or more become a
  // character's two and now and then a selection).
  target.Reserve(file.size());
  bool write_failed = false;
  std::string reason;
  const bool done = change(
      file, source, config, [&](const std::string& cname) { return getchecksum(config.tfmdir, cname, out); },
      [&](std::span<const uint8_t> bytes) {
        if (!target.Write(bytes)) write_failed = true;
        return !write_failed;
      },
      reason, Walk::kFast, jobs, 0, exact_widths ? &exact : nullptr,
      target.in_place() ? TargetRewind() : TargetRewind([&target] { return target.Rewind(); }),
      threads ? SourceHints{[&sourcefile](int64_t offset, int64_t n) {
                              sourcefile.Load(static_cast<size_t>(offset), static_cast<size_t>(n));
                            },
                            [&sourcefile](int64_t offset, int64_t n) {
                              sourcefile.Release(static_cast<size_t>(offset), static_cast<size_t>(n));
                            }}
              : SourceHints());
  if (write_failed) return error(out, "Can't write file " + targetname);
  if (!done) return error(out, reason + "; " + targetname + " not written");
  if (!target.Close()) return error(out, "Can't write file " + targetname);
  if (!target.Commit()) return error(out, "Can't create file " + targetname);
  out.flush();
  return 0;
}

}  // namespace converter
