#include "converter/tessaro.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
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

int error(std::ostream& out, const std::string& message) {
  out << message << '\n';
  return 1;
}

}  // namespace

unsigned AvailableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1u, std::thread::hardware_concurrency());
}

int RunTessaro(const std::vector<std::string>& all_args, std::ostream& out) {
  // "--jobs N" before the three names; with three arguments they are the names, whatever they say.
  std::vector<std::string> args = all_args;
  unsigned jobs = AvailableCores();
  if (args.size() == 5 && args[0] == "--jobs") {
    unsigned n = 0;
    const std::string& text = args[1];
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || n < 1 || n > kMaxJobs) {
      return error(out, "Bad thread count " + text + ": --jobs takes a whole number from 1 to " +
                            std::to_string(kMaxJobs));
    }
    jobs = n;
    args.erase(args.begin(), args.begin() + 2);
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
  if (!sourcefile.Open(sourcename, io::MappedFile::Loading::kAll, io::kMaxFileSize)) {
    return error(out, sourcefile.too_large() ? "file too large" : "file open error");
  }
  const dvi::ByteReader file(sourcefile.bytes());
  SourceDvi source;
  if (!open(file, source, out)) return 1;

  for (const TexFont& f : source.fontarray) {
    out << "fontname=" << f.area << ' ' << f.name << " atsize=" << f.atsize << " designsize=" << f.designsize
        << '\n';
  }

  io::OutputFile target(targetname, ".tessaro-");
  if (!target.Create()) return error(out, "Can't create file " + targetname);
  bool write_failed = false;
  std::string reason;
  const bool done = change(
      file, source, config, [&](const std::string& cname) { return getchecksum(config.tfmdir, cname, out); },
      [&](std::span<const uint8_t> bytes) {
        if (!target.Write(bytes)) write_failed = true;
        return !write_failed;
      },
      reason, Walk::kFast, jobs);
  if (write_failed) return error(out, "Can't write file " + targetname);
  if (!done) return error(out, reason + "; " + targetname + " not written");
  if (!target.Close()) return error(out, "Can't write file " + targetname);
  if (!target.Commit()) return error(out, "Can't create file " + targetname);
  out.flush();
  return 0;
}

}  // namespace converter
