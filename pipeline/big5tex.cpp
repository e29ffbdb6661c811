#include "pipeline/big5tex.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "converter/config.h"
#include "converter/subfont_list.h"
#include "converter/tfm.h"
#include "dvi/config_line.h"
#include "dvi/tfm_widths.h"
#include "io/output_file.h"
#include "io/program_files.h"
#include "pipeline/document.h"
#include "pipeline/files.h"
#include "pipeline/options.h"
#include "pipeline/process.h"
#include "pipeline/source_specials.h"
#include "pipeline/subfonts.h"
#include "pipeline/tex_runs.h"

extern char** environ;

namespace fs = std::filesystem;

namespace pipeline {
namespace {

// Without --config: the bold face for cmbx, the regular one for everything else.
constexpr const char* kDefaultConfig = "ecmap cmbx mingbold 655360\ndefaultchinese mingrel 655360\n";
// The driver's own files in the scratch tree, out of the way of the document's names.
constexpr const char* kOwn = ".big5tex";

struct Failure {
  std::string message;
};

class Driver {
 public:
  Driver(const Options& options, std::FILE* out, std::FILE* err) : o_(options), out_(out), err_(err) {}
  int Run();

 private:
  [[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }
  [[noreturn]] void FailNotWritten(const std::string& message) {
    Fail(message + "; " + outname_ + " not written");
  }
  void Lap(const char* name);
  void Names();
  void CreateOutputs();
  void Prepare();
  void Typeset();
  void TypesetForViewer();
  void KeepLog(const std::string& to);
  std::vector<std::string> ReadUnrewritten();
  std::string Shown(const std::string& tex_file) const;
  std::string ReportTexError(const TexError& e);
  bool LoadsMarkerMacros() const;
  converter::TessaroConfig ReadConfig();
  std::map<std::string, std::string> TfmFiles(const std::set<std::string>& fonts);
  std::map<std::string, dvi::TfmWidths> MarkWidths(const std::vector<converter::TexFont>& fonts);
  void Fonts(const converter::TessaroConfig& config);
  void Drive();
  void PutInPlace();
  void Put(io::OutputFile& file, const std::string& from, const std::string& to);

  const Options& o_;
  std::FILE* out_;
  std::FILE* err_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();

  std::string srcdir_, base_, name_, shown_prefix_;
  std::string result_, outdir_, outname_, kept_dvi_, kept_subfonts_;
  TexJob job_;  // TeX's last run
  std::unique_ptr<io::OutputFile> result_file_, dvi_file_, subfonts_file_;
  std::unique_ptr<TempFolder> work_;
  std::string scratch_, own_;
  bool latex_ = false;
  std::vector<SourceFile> files_;
  std::string fls_;
  SubfontRequestList subfonts_;
};

void Driver::Lap(const char* name) {
  // Between steps: a run asked to stop goes no further.
  if (Interrupted()) FailNotWritten("interrupted");
  const auto now = std::chrono::steady_clock::now();
  if (o_.times)
    std::fprintf(out_, "big5tex: %-10s %6.3f s\n", name, std::chrono::duration<double>(now - last_).count());
  last_ = std::chrono::steady_clock::now();
}

void Driver::Names() {
  struct stat st {};
  if (stat(o_.source_path.c_str(), &st) != 0) Fail(o_.source + ": no such file");
  if (!S_ISREG(st.st_mode)) Fail(o_.source + ": not a regular file");
  if (access(o_.source_path.c_str(), R_OK) != 0) Fail(o_.source + ": cannot be read");
  const fs::path source(o_.source_path);
  srcdir_ = source.parent_path().string();
  base_ = source.filename().string();
  name_ = source.stem().string();
  if (name_.empty() || name_[0] == '.') Fail(o_.source + ": the file name has no base name");
  for (char c : name_) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '+' || c == '-'))
      Fail(o_.source + ": TeX needs a file name of letters, digits and . _ + -");
  }
  // Messages name the document's files as the user named the main one: beside it, in its folder.
  const std::string typed = fs::path(o_.source).parent_path().string();
  shown_prefix_ = typed.empty() ? "" : typed + "/";
  result_ = o_.output.empty() ? srcdir_ + "/" + name_ + "." + o_.format : o_.output;
  outname_ = fs::path(result_).filename().string();
  std::error_code ec;
  if (fs::is_directory(result_, ec)) Fail(result_ + " is a folder");
  outdir_ = fs::path(result_).parent_path().string();
  if (outdir_.empty()) outdir_ = "/";
  if (!fs::is_directory(outdir_, ec)) Fail(outdir_ + ": no such folder");
  if (io::SameFile(result_, o_.source_path))
    Fail(result_ + " is the source itself; choose another name for the result");
  const std::string stem = outdir_ + "/" + fs::path(outname_).stem().string();
  kept_dvi_ = stem + ".dvi";
  kept_subfonts_ = stem + "-subfonts.dvi";
  if (o_.keep || o_.view) {
    for (const std::string& kept : {kept_dvi_, kept_subfonts_}) {
      if (kept == result_ || io::SameFile(kept, result_))
        Fail(result_ + " is also the name of the DVI that --keep leaves; choose another name for the result");
      if (kept == o_.source_path || io::SameFile(kept, o_.source_path))
        Fail(kept + " (the DVI that --keep leaves) is the source itself");
    }
  }
}

void Driver::CreateOutputs() {
  // Made now, in the result's folder, so that a folder that cannot take the result stops the run before
  // the work; each is a fresh file of a random name, created exclusively, until it is renamed.
  auto create = [&](std::unique_ptr<io::OutputFile>& file, const std::string& path) {
    file = std::make_unique<io::OutputFile>(path, "." + fs::path(path).filename().string() + "-");
    std::string why;
    if (!file->Create(&why)) {
      if (why == std::strerror(EACCES) || why == std::strerror(EROFS) || why == std::strerror(EPERM))
        Fail(outdir_ + ": folder not writable; " + outname_ + " not written");
      Fail(path + ": cannot be written (" + why + "); " + outname_ + " not written");
    }
  };
  create(result_file_, result_);
  if (o_.keep || o_.view) create(dvi_file_, kept_dvi_);
  if (o_.keep) create(subfonts_file_, kept_subfonts_);
}

void Driver::Prepare() {
  const char* tmp = std::getenv("TMPDIR");
  work_ = std::make_unique<TempFolder>(std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/big5tex.");
  if (!work_->ok()) Fail("cannot make a scratch folder: " + std::string(std::strerror(errno)));
  // Absolute, so that a relative TMPDIR means one folder for every program the run starts.
  const std::string work = fs::absolute(work_->path()).lexically_normal().string();
  scratch_ = work + "/src";
  own_ = work + "/" + kOwn;
  fs::create_directories(scratch_);
  fs::create_directories(own_);
  // The kind of document shows in its first lines: a large source is not read twice for it.
  std::FILE* main = std::fopen(o_.source_path.c_str(), "rb");
  if (main == nullptr) Fail(o_.source + ": cannot be read");
  std::string head(size_t{1} << 16, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), main));
  std::fclose(main);
  latex_ = IsLatex(head);
  std::vector<std::string> outside;
  files_ = FollowDocument(srcdir_, base_, shown_prefix_, outside);
  files_[0].shown = o_.source;
  for (SourceFile& f : files_) {
    std::string error;
    if (!PrepareFile(srcdir_, scratch_, f, o_.utf8, error)) FailNotWritten(error);
  }
  // TeX is given the main file under NAME.tex whatever its extension.
  if (base_ != name_ + ".tex") fs::rename(scratch_ + "/" + base_, scratch_ + "/" + name_ + ".tex");
  for (const std::string& path : outside) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    bool high = false;
    for (unsigned char c : bytes) high = high || c >= 0x80;
    if (high)
      std::fprintf(
          out_, "big5tex: warning: %s lies outside the source's folder and is read as it is, not rewritten\n",
          path.c_str());
  }
}

std::string Driver::Shown(const std::string& tex_file) const {
  std::string f = tex_file;
  if (f.rfind("./", 0) == 0) f = f.substr(2);
  for (const std::string& root : {scratch_ + "/", srcdir_ + "/"}) {
    if (f.rfind(root, 0) == 0) f = f.substr(root.size());
  }
  if (fs::path(f).is_absolute()) return f;
  if (f == name_ + ".tex") return o_.source;
  return shown_prefix_ + f;
}

std::string Driver::ReportTexError(const TexError& e) {
  std::string file = e.file.empty() ? "./" + name_ + ".tex" : e.file;
  const std::string shown = Shown(file);
  std::string message = "TeX error in " + shown + (e.line > 0 ? " at line " + std::to_string(e.line) : "") +
                        ":\n" + e.message + "\n";
  for (const std::string& line : e.context) message += line + "\n";
  if (e.line > 0) {
    // The line as the user wrote it, not as Scrivo rewrote it.
    std::string relative = shown == o_.source ? base_ : shown.substr(shown_prefix_.size());
    bool utf8 = false;
    for (const SourceFile& f : files_)
      if (f.relative == relative) utf8 = f.utf8;
    const std::string path = fs::path(shown).is_absolute() ? shown : srcdir_ + "/" + relative;
    message += "l." + std::to_string(e.line) + " " + SourceLine(path, e.line, utf8) + "\n";
  }
  // LaTeX takes a Chinese character of a document without the marker macros for a command of its own.
  if (latex_ && e.message.find("unavailable in encoding") != std::string::npos && !LoadsMarkerMacros())
    message +=
        "big5tex: the document does not load the marker macros; add \\usepackage{big5mark} to its "
        "preamble\n";
  return message;
}

bool Driver::LoadsMarkerMacros() const {
  for (const SourceFile& f : files_) {
    std::string bytes;
    if (ReadWholeFile(srcdir_ + "/" + f.relative, bytes) && bytes.find("big5mark") != std::string::npos)
      return true;
  }
  return false;
}

void Driver::KeepLog(const std::string& to) {
  const std::string log = scratch_ + "/" + name_ + ".log";
  std::string bytes;
  if (!ReadWholeFile(log, bytes)) return;
  io::OutputFile file(to, "." + fs::path(to).filename().string() + "-");
  if (!file.Create() || !file.Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) ||
      !file.Close() || !file.Commit())
    std::fprintf(out_, "big5tex: warning: cannot keep TeX's log as %s\n", to.c_str());
}

void Driver::Typeset() {
  TexJob job;
  job.latex = latex_;
  job.src_specials = o_.src_specials;
  job.scratch = scratch_;
  job.name = name_;
  job.srcdir = srcdir_;
  job.texdir = o_.texdir;
  job.timeout_seconds = o_.timeout_seconds;
  job.out = out_;
  // TeX's DVI drivers of TikZ and hyperref write PostScript, which the PDF driver cannot draw: for a
  // PDF they write the PDF driver's own specials. A document that names a driver itself keeps it.
  if (o_.format == "pdf")
    job.before = std::string("\\def\\pgfsysdriver{pgfsys-dvipdfmx.def}") +
                 (latex_ ? "\\PassOptionsToPackage{dvipdfmx}{hyperref}" : "");
  TexOutcome outcome;
  // The files are found from their names in the sources; one named otherwise (by a macro) shows in
  // TeX's record of what it read: read from the source's folder as it is, it gets rewritten too, and
  // TeX runs again.
  for (int round = 0;; ++round) {
    outcome = RunTexUntilSettled(job);
    fls_.clear();
    ReadWholeFile(scratch_ + "/" + name_ + ".fls", fls_);
    const std::vector<std::string> missed = ReadUnrewritten();
    if (missed.empty() || round == 2) break;
    for (const std::string& relative : missed) {
      SourceFile file{relative, shown_prefix_ + relative, false};
      std::string error;
      if (!PrepareFile(srcdir_, scratch_, file, o_.utf8, error)) FailNotWritten(error);
      std::fprintf(out_, "big5tex: TeX read %s, which no \\input names; rewritten, TeX runs again\n",
                   file.shown.c_str());
      files_.push_back(file);
    }
  }
  // After an error the log goes beside the source, where the user looks for it.
  if (outcome.tex_error || !outcome.ok) KeepLog(srcdir_ + "/" + name_ + ".log");
  if (outcome.tex_error)
    FailNotWritten(ReportTexError(outcome.error) + "(TeX's log: " + shown_prefix_ + name_ + ".log)");
  if (!outcome.ok) FailNotWritten(outcome.failure);
  struct stat st {};
  if (stat((scratch_ + "/" + name_ + ".dvi").c_str(), &st) != 0)
    FailNotWritten("TeX wrote no pages for " + o_.source);
  job_ = job;
}

// The DVI kept for lumora is drawn by the DVI drivers' specials: when the PDF's drivers changed what TeX
// wrote, TeX runs once more without them, after the PDF is made from the first DVI.
void Driver::TypesetForViewer() {
  if (!dvi_file_ || job_.before.empty()) return;
  if (fls_.find("pgfsys-dvipdfmx.def") == std::string::npos && fls_.find("hdvipdfm.def") == std::string::npos)
    return;
  job_.before.clear();
  const TexOutcome outcome = RunTexUntilSettled(job_);
  if (outcome.tex_error) FailNotWritten(ReportTexError(outcome.error));
  if (!outcome.ok) FailNotWritten(outcome.failure);
  Lap("tex for lumora");
}

std::vector<std::string> Driver::ReadUnrewritten() {
  static const std::set<std::string> kText = {".tex", ".sty", ".cls", ".clo", ".def", ".cfg", ".ltx", ""};
  std::vector<std::string> missed;
  std::istringstream lines(fls_);
  const std::string root = srcdir_ + "/";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("INPUT ", 0) != 0) continue;
    const std::string path = fs::path(line.substr(6)).lexically_normal().string();
    if (path.rfind(root, 0) != 0) continue;
    const std::string relative = path.substr(root.size());
    if (!kText.count(fs::path(relative).extension().string())) continue;
    bool known = std::find(missed.begin(), missed.end(), relative) != missed.end();
    for (const SourceFile& f : files_) known = known || f.relative == relative;
    std::string bytes;
    if (known || !ReadWholeFile(path, bytes)) continue;
    for (unsigned char c : bytes) {
      if (c >= 0x80) {
        missed.push_back(relative);
        break;
      }
    }
  }
  return missed;
}

converter::TessaroConfig Driver::ReadConfig() {
  std::string text = kDefaultConfig;
  if (!o_.config.empty()) {
    dvi::ConfigFileError why;
    if (!dvi::ReadConfigFile(o_.config, text, &why))
      Fail(o_.config + ": the configuration cannot be read: " + why.reason);
  }
  return converter::ReadTessaroConfig(text);
}

// The TFM files TeX read for `fonts`, from TeX's record of the files it opened; those it did not
// open (plain TeX's preloaded fonts) from one kpsewhich run for all of them.
std::map<std::string, std::string> Driver::TfmFiles(const std::set<std::string>& fonts) {
  std::map<std::string, std::string> found;
  auto take = [&](const std::string& path) {
    const std::string name = fs::path(path).stem().string();
    if (fs::path(path).extension() == ".tfm" && fonts.count(name) && !found.count(name)) found[name] = path;
  };
  std::istringstream lines(fls_);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("INPUT ", 0) == 0) take(line.substr(6));
  ProcessRequest kpse;
  kpse.argv = {"kpsewhich"};
  for (const std::string& font : fonts)
    if (!found.count(font)) kpse.argv.push_back(font + ".tfm");
  if (kpse.argv.size() == 1) return found;
  kpse.folder = scratch_;
  kpse.output = own_ + "/kpsewhich.out";
  kpse.timeout_seconds = o_.timeout_seconds;
  RunProcess(kpse);  // exits with 1 when one name is missing; those found are still printed
  std::string paths;
  ReadWholeFile(kpse.output, paths);
  std::istringstream out(paths);
  for (std::string line; std::getline(out, line);) take(line);
  for (const std::string& font : fonts)
    if (!found.count(font)) FailNotWritten("no TFM file for " + font);
  return found;
}

// The width of the letter M of every text font, by name and checksum ("cmr10 4BF16079"), for the
// converter's exact widths. Kept in the cache as a line per font, so that a warm run looks up no TFM
// file; the TFM files of fonts met for the first time are found as TeX found them.
std::map<std::string, dvi::TfmWidths> Driver::MarkWidths(const std::vector<converter::TexFont>& fonts) {
  auto key = [](const converter::TexFont& f) {
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08X", f.checksum);
    return f.name + " " + sum;
  };
  const std::string record = o_.cache + "/text-font-widths";
  std::string text;
  ReadWholeFile(record, text);
  std::map<std::string, dvi::TfmWidths> known;
  std::istringstream lines(text);
  for (std::string name, sum; lines >> name >> sum;) {
    long long fix = 0;
    if (!(lines >> fix)) break;
    dvi::TfmWidths& w = known[name + " " + sum];
    w.fix['M'] = static_cast<int32_t>(fix);
    w.present.set('M');
  }
  std::set<std::string> missing;
  for (const converter::TexFont& f : fonts)
    if (!known.count(key(f))) missing.insert(f.name);
  if (missing.empty()) return known;
  const std::map<std::string, std::string> tfm = TfmFiles(missing);
  converter::TfmWidthFiles files;
  bool added = false;
  for (const converter::TexFont& f : fonts) {
    const std::string k = key(f);
    if (known.count(k)) continue;
    const dvi::TfmWidths* w = files.Get(tfm.at(f.name));
    if (w == nullptr || !w->present['M']) continue;  // its Chinese keeps the subfonts' width
    known[k] = *w;
    text += k + " " + std::to_string(w->fix['M']) + "\n";
    added = true;
  }
  // Renamed into place: two runs at once lose at most a line, which the next run adds again.
  if (added) {
    const std::string part = record + "." + std::to_string(getpid());
    if (WriteWholeFile(part, text, false)) std::rename(part.c_str(), record.c_str());
  }
  return known;
}

void Driver::Fonts(const converter::TessaroConfig& config) {
  converter::DviSubfonts needs;
  std::string error;
  if (!converter::ListSubfonts(scratch_ + "/" + name_ + ".dvi", config, needs, error))
    FailNotWritten("tessaro refused TeX's DVI: " + error);
  for (const converter::SubfontNeed& need : needs.subfonts) {
    subfonts_.names.push_back(need.name);
    subfonts_.faces[need.facename].name = need.facename;
  }
  // Every subfont character is one em wide, as wide as its glyph program's advance: the converter's
  // exact widths then move each character to where its marker ended, whatever the text font. A TFM width
  // that differs from the font program's would misplace characters in the PDF, whose driver advances
  // by the font's own widths inside a run of one font.
  // A face whose TeX fonts are all bold by their names (the family ends in b or bx: cmbx, cmb, cmssbx,
  // ptmb) is made from --bold-ttf, or else from the regular TrueType font, which the PDF driver strokes.
  std::map<std::string, bool> bold;
  for (const converter::TexFont& font : needs.fonts) {
    const std::string& family = font.prefix;
    const bool b = family.ends_with("b") || family.ends_with("bx");
    const auto [it, made] = bold.emplace(converter::FaceOf(config, font).facename, b);
    if (!made) it->second = it->second && b;
  }
  // With a bold TrueType font of its own, the face is that font, not stroked.
  for (auto& [name, face] : subfonts_.faces) {
    const bool b = bold.count(name) && bold.at(name);
    face.embolden = b && o_.bold_ttf.empty();
    if (b) face.ttf = o_.bold_ttf;
  }
  Lap("tessaro");
  SubfontOptions options;
  options.ttf = o_.ttf;
  options.face = o_.face;
  options.cache = o_.cache;
  options.identity = io::ProgramFile();
  struct stat st {};
  if (stat("/proc/self/exe", &st) == 0)
    options.identity += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtime);
  options.scratch = own_;
  options.timeout_seconds = o_.timeout_seconds;
  options.out = out_;
  options.find_tfm = [this](const std::set<std::string>& fonts) { return TfmFiles(fonts); };
  if (!PlaceFaces(options, subfonts_, error)) FailNotWritten(error);
  if (!MakeMissingSubfonts(options, subfonts_, error)) FailNotWritten(error);
  Lap("fontcache");
  if (!WriteFontMap(subfonts_, own_, name_ + ".map", o_.format == "pdf", error)) FailNotWritten(error);
  const auto checksum = [&](const std::string& name) -> uint32_t {
    std::ostringstream ignored;
    const auto it = subfonts_.faces.find(name.substr(0, name.size() - 2));
    return it == subfonts_.faces.end() ? 0 : converter::getchecksum(it->second.folder + "/", name, ignored);
  };
  // Every Chinese character where TeX put its marker, whatever the text fonts that share a face: the
  // converter moves by what the subfont's width lacks of the text font's M.
  const std::map<std::string, dvi::TfmWidths> marks = MarkWidths(needs.fonts);
  converter::TfmWidthFiles tfmfiles;
  converter::ExactWidths exact;
  exact.textfont = [&](const converter::TexFont& f) -> const dvi::TfmWidths* {
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08X", f.checksum);
    const auto it = marks.find(f.name + " " + sum);
    return it == marks.end() ? nullptr : &it->second;
  };
  exact.subfont = [&](const std::string& cname) -> const dvi::TfmWidths* {
    const auto it = subfonts_.faces.find(cname.substr(0, cname.size() - 2));
    return it == subfonts_.faces.end() ? nullptr : tfmfiles.Get(it->second.folder + "/" + cname + ".tfm");
  };
  if (!converter::ConvertDvi(scratch_ + "/" + name_ + ".dvi", scratch_ + "/" + name_ + "-subfonts.dvi",
                             config, checksum, error, &exact))
    FailNotWritten("tessaro failed: " + error);
  Lap("tessaro2");
}

void Driver::Drive() {
  ProcessRequest driver;
  const std::string product = own_ + "/" + name_ + "." + o_.format;
  // Relative to the scratch tree, where TeX ran: the figures are found as TeX found them, and no path
  // with blanks stands in a map or on a driver's command line.
  const std::string own = std::string("../") + kOwn;
  if (o_.format == "pdf") {
    driver.argv = {"dvipdfmx",
                   "-q",
                   "-f",
                   own + "/" + name_ + ".map",
                   "-o",
                   own + "/" + name_ + ".pdf",
                   "./" + name_ + "-subfonts.dvi"};
  } else {
    // Whole fonts (-j0): dvips's subsetter does not read an encoding built by a loop either.
    driver.argv = {"dvips",
                   "-q",
                   "-j0",
                   "-u",
                   "+" + own + "/" + name_ + ".map",
                   "-o",
                   own + "/" + name_ + ".ps",
                   "./" + name_ + "-subfonts.dvi"};
  }
  driver.folder = scratch_;
  TexJob job;
  job.srcdir = srcdir_;
  job.texdir = o_.texdir;
  driver.env = TexEnvironment(job);
  driver.env.push_back("TFMFONTS=" + own + "/tfm:");
  driver.env.push_back("T1FONTS=" + own + "/fonts:");
  driver.env.push_back("ENCFONTS=" + own + ":");
  driver.env.push_back("CMAPFONTS=" + own + ":");
  driver.env.push_back("TEXFONTMAPS=" + own + ":");
  driver.env.push_back("TEXPSHEADERS=" + own + ":" + own + "/fonts:");
  driver.output = own_ + "/driver.out";
  driver.timeout_seconds = o_.timeout_seconds;
  const ProcessResult r = RunProcess(driver);
  std::string said;
  ReadWholeFile(driver.output, said);
  if (!r.ok())
    FailNotWritten(driver.argv[0] + " failed: " + Describe(driver, r) +
                   (said.empty() ? "" : "\n" + LastLines(said, 5)));
  struct stat st {};
  if (stat(product.c_str(), &st) != 0 || st.st_size == 0)
    FailNotWritten("the driver wrote no " + name_ + "." + o_.format +
                   (said.empty() ? "" : ":\n" + LastLines(said, 5)));
  Lap("driver");
}

void Driver::Put(io::OutputFile& file, const std::string& from, const std::string& to) {
  std::string bytes;
  if (!ReadWholeFile(from, bytes)) Fail("cannot read " + from);
  if (!file.Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) || !file.Close() ||
      !file.Commit())
    Fail(fs::path(to).parent_path().string() + ": cannot write " + fs::path(to).filename().string());
}

void Driver::PutInPlace() {
  Put(*result_file_, own_ + "/" + name_ + "." + o_.format, result_);
  std::fprintf(out_, "big5tex: wrote %s\n", result_.c_str());
  if (dvi_file_) {
    std::string dvi = scratch_ + "/" + name_ + ".dvi";
    if (o_.src_specials) {
      // TeX named the files as it read them, relative to the scratch tree: the kept DVI names the user's
      // own files in full, wherever it is kept, and none of the files TeX wrote for itself (.toc, .bbl).
      const std::string named = own_ + "/" + name_ + "-named.dvi";
      const SourceNamer namer = [&](const std::string& file) -> std::string {
        std::string relative = file.rfind("./", 0) == 0 ? file.substr(2) : file;
        if (relative.rfind(scratch_ + "/", 0) == 0) relative = relative.substr(scratch_.size() + 1);
        if (fs::path(relative).is_absolute()) return relative;
        if (relative == name_ + ".tex") relative = base_;
        bool rewritten = false;
        for (const SourceFile& f : files_) rewritten = rewritten || f.relative == relative;
        std::error_code ec;
        const bool user = fs::is_regular_file(srcdir_ + "/" + relative, ec) &&
                          (rewritten || !fs::exists(scratch_ + "/" + relative, ec));
        return user ? (fs::path(srcdir_) / relative).lexically_normal().string() : "";
      };
      std::string error;
      if (!NameSourceFiles(dvi, named, namer, error))
        Fail("cannot name the source files in the DVI: " + error);
      dvi = named;
    }
    Put(*dvi_file_, dvi, kept_dvi_);
    std::fprintf(out_, "big5tex: wrote %s (the marked DVI, for lumora)\n", kept_dvi_.c_str());
  }
  if (subfonts_file_) {
    Put(*subfonts_file_, scratch_ + "/" + name_ + "-subfonts.dvi", kept_subfonts_);
    std::string folders;
    for (const auto& [name, face] : subfonts_.faces) folders += (folders.empty() ? "" : " ") + face.folder;
    std::fprintf(out_, "big5tex: wrote %s (TFM files in %s)\n", kept_subfonts_.c_str(),
                 folders.empty() ? "no folder" : folders.c_str());
    KeepLog(fs::path(kept_dvi_).replace_extension(".log").string());
  }
  if (o_.view) {
    // Left running after big5tex ends: the viewer is the user's, not a step of the run.
    const std::string lumora = fs::path(io::ProgramFile()).parent_path().string() + "/lumora";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, outdir_.c_str());
    const std::string dvi = fs::path(kept_dvi_).filename().string();
    char* args[] = {const_cast<char*>(lumora.c_str()), const_cast<char*>(dvi.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, lumora.c_str(), &actions, nullptr, args, environ) != 0)
      std::fprintf(err_, "big5tex: cannot start %s\n", lumora.c_str());
    posix_spawn_file_actions_destroy(&actions);
  }
}

int Driver::Run() {
  try {
    Names();
    CreateOutputs();
    Lap("check");
    Prepare();
    Lap("scrivo");
    Typeset();
    Lap("tex");
    Fonts(ReadConfig());
    Drive();
    TypesetForViewer();
    PutInPlace();
    std::fflush(out_);
    return 0;
  } catch (const Failure& f) {
    std::fflush(out_);
    std::string m = f.message;
    while (!m.empty() && m.back() == '\n') m.pop_back();
    std::fprintf(err_, "big5tex: %s\n", m.c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(err_, "big5tex: not enough memory\n");
    return 1;
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(err_, "big5tex: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int Run(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Options options;
  switch (ParseOptions(argc, argv, options, out, err)) {
    case ParseOutcome::kHelp:
      return 0;
    case ParseOutcome::kError:
      return 1;
    case ParseOutcome::kRun:
      break;
  }
  const StopOnSignals stop;
  Driver driver(options, out, err);
  return driver.Run();
}

}  // namespace pipeline
