/*
 * Runs TeX or LaTeX in a job's scratch folder until another run would read the same auxiliary
 * files as the last one did. Each round runs TeX, then BibTeX and makeindex if their input has
 * changed, and compares a snapshot of the auxiliary files with the one from the round before. The
 * files in the scratch folder carry the state from round to round, so the programs must run there
 * and in that order. A failed program ends the job with either an error read from the TeX log or a
 * text describing the failure, while unsettled or undefined references only give warnings.
 */
#include "pipeline/tex_runs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "pipeline/files.h"
#include "pipeline/process.h"

namespace fs = std::filesystem;

namespace pipeline {
namespace {

// The files a run writes for the next one, by path.
using Snapshot = std::map<std::string, std::string>;

// A file that can't be read gets no entry, so one that first appears in a run makes the snapshots
// differ just as changed bytes do.
Snapshot Take(const TexJob& job) {
  Snapshot s;
  for (const char* ext : {".toc", ".lof", ".lot", ".bbl", ".ind"}) {
    std::string bytes;
    if (ReadWholeFile(job.scratch + "/" + job.name + ext, bytes)) s[job.name + ext] = bytes;
  }
  // Every .aux: \include writes one per included file.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(job.scratch, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".aux" || !it->is_regular_file()) continue;
    std::string bytes;
    // The key is the path below the scratch folder, so .aux files of the same name in different
    // subfolders stay apart, and the main one is found as job.name + ".aux".
    if (ReadWholeFile(it->path().string(), bytes))
      s[it->path().lexically_relative(job.scratch).string()] = bytes;
  }
  return s;
}

// The lines of an .aux that BibTeX reads: a change in them asks for a new .bbl.
std::string BibtexInput(const std::string& aux) {
  // Lines such as \newlabel are dropped, so a label that moves from page 3 to page 4 changes the
  // .aux but doesn't make BibTeX run again.
  std::istringstream lines(aux);
  std::string keep;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("\\citation", 0) == 0 || line.rfind("\\bibdata", 0) == 0 ||
        line.rfind("\\bibstyle", 0) == 0 || line.rfind("\\@input", 0) == 0)
      keep += line + "\n";
  }
  return keep;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

bool ReadTexError(const std::string& log, TexError& error) {
  static const std::regex file_line(R"(^(.+):([0-9]+): (.*)$)");
  static const std::regex context_line(R"(^l\.([0-9]+)( |$))");
  std::istringstream lines(log);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, file_line)) {
      error.file = m[1];
      error.line = std::stoi(m[2]);
      error.message = "! " + m[3].str();
      found = true;
      break;
    }
    if (line.rfind("! ", 0) == 0) {
      error.message = line;
      found = true;
      break;
    }
  }
  if (!found) return false;
  // Keeps up to 12 lines after the message as context, stopping at TeX's "l.N" line, which isn't
  // kept. Its number is used only if the message gave none.
  for (int k = 0; k < 12 && std::getline(lines, line); ++k) {
    std::smatch m;
    if (std::regex_search(line, m, context_line)) {
      if (error.line == 0) error.line = std::stoi(m[1]);
      break;
    }
    error.context.push_back(line);
  }
  return true;
}

// Gives each name once, in the order of its first warning, however many pages refer to it.
std::vector<std::string> UndefinedReferences(const std::string& log) {
  static const std::regex undefined(R"((Reference|Citation) `([^']*)' on page)");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), undefined); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[2];
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// Lists labels that are new or whose line differs, in name order, then those that are gone.
std::vector<std::string> ChangedLabels(const std::string& before, const std::string& after) {
  auto labels = [](const std::string& aux) {
    std::map<std::string, std::string> m;
    std::istringstream lines(aux);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("\\newlabel{", 0) != 0) continue;
      const size_t close = line.find('}');
      // "\newlabel{" is 10 characters long: in "\newlabel{fig:a}{{1}{3}}" the first brace closes
      // at 15, so the name is the 5 characters from 10.
      if (close != std::string::npos) m[line.substr(10, close - 10)] = line;
    }
    return m;
  };
  const auto a = labels(before), b = labels(after);
  std::vector<std::string> changed;
  for (const auto& [name, text] : b) {
    const auto it = a.find(name);
    if (it == a.end() || it->second != text) changed.push_back(name);
  }
  for (const auto& [name, text] : a)
    if (!b.count(name)) changed.push_back(name);
  return changed;
}

// The "." entries stand for the folder a program runs in, so these settings need it to be started
// in job.scratch.
std::vector<std::string> TexEnvironment(const TexJob& job) {
  // The scratch folder first (the rewritten files under the user's names), then the marker macros, then
  // the user's folder for every file left as it is (figures, styles without Chinese); the trailing colon
  // keeps TeX Live's own paths.
  const std::string path = ".:" + job.texdir + ":" + job.srcdir + ":";
  return {"TEXINPUTS=" + path, "BIBINPUTS=.:" + job.srcdir + ":", "BSTINPUTS=.:" + job.srcdir + ":",
          "TEXPICTS=.:" + job.srcdir + ":"};
}

TexOutcome RunTexUntilSettled(const TexJob& job) {
  TexOutcome outcome;
  const std::vector<std::string> env = TexEnvironment(job);
  std::string bibtex_input = "\x01";  // never an .aux's: BibTeX runs once the .aux asks for it
  // Starts empty, so an empty .idx never starts makeindex.
  std::string index;
  // Taken before the first run, so files already in the scratch folder can let a single run
  // settle.
  Snapshot before = Take(job);
  for (;;) {
    ProcessRequest tex;
    tex.argv = {job.latex ? "latex" : "tex", "-8bit",    "-interaction=nonstopmode", "-halt-on-error",
                "-file-line-error",          "-recorder"};
    if (job.src_specials) tex.argv.push_back("-src-specials");
    // The name after ./ so that a name such as -x.tex is never read as an option.
    if (job.before.empty()) {
      tex.argv.push_back("./" + job.name + ".tex");
    } else {
      // The first thing TeX reads here isn't a plain file name, so the job name is given outright:
      // the .log, .aux and .idx are looked up under it below. The space after .tex ends the name
      // for \input.
      tex.argv.push_back("-jobname=" + job.name);
      tex.argv.push_back(job.before + "\\input ./" + job.name + ".tex ");
    }
    tex.folder = job.scratch;
    tex.env = env;
    tex.output = job.scratch + "/.tex.out";
    tex.timeout_seconds = job.timeout_seconds;
    const ProcessResult r = RunProcess(tex);
    ++outcome.runs;
    std::string log;
    ReadWholeFile(job.scratch + "/" + job.name + ".log", log);
    if (!r.ok()) {
      // The log is searched only if TeX started and ended by itself; otherwise it could be cut
      // short or left from the previous round.
      if (r.started && !r.timed_out && !r.interrupted && ReadTexError(log, outcome.error)) {
        outcome.tex_error = true;
      } else {
        std::string said;
        ReadWholeFile(tex.output, said);
        outcome.failure = Describe(tex, r) + (said.empty() ? "" : ":\n" + LastLines(said, 3));
      }
      return outcome;
    }
    std::string aux;
    ReadWholeFile(job.scratch + "/" + job.name + ".aux", aux);
    const std::string wanted = BibtexInput(aux);
    // BibTeX needs a \bibdata line, and runs again only when the lines it reads have changed since
    // its last run.
    if (aux.find("\\bibdata{") != std::string::npos && wanted != bibtex_input) {
      bibtex_input = wanted;
      if (job.out) std::fprintf(job.out, "big5tex: bibtex\n");
      ProcessRequest bibtex;
      bibtex.argv = {"bibtex", "./" + job.name};
      bibtex.folder = job.scratch;
      bibtex.env = env;
      bibtex.output = job.scratch + "/.bibtex.out";
      bibtex.timeout_seconds = job.timeout_seconds;
      const ProcessResult b = RunProcess(bibtex);
      // BibTeX exits with 1 after warnings (an entry without a year): they are in the .blg, the run goes on.
      if (!b.started || b.timed_out || b.status < 0 || b.status > 1) {
        std::string said;
        ReadWholeFile(bibtex.output, said);
        outcome.failure = Describe(bibtex, b) + ":\n" + LastLines(said, 4);
        return outcome;
      }
    }
    std::string idx;
    if (ReadWholeFile(job.scratch + "/" + job.name + ".idx", idx) && idx != index) {
      index = idx;
      if (job.out) std::fprintf(job.out, "big5tex: makeindex\n");
      ProcessRequest makeindex;
      makeindex.argv = {"makeindex", "-q", "./" + job.name + ".idx"};
      makeindex.folder = job.scratch;
      makeindex.env = env;
      makeindex.output = job.scratch + "/.makeindex.out";
      makeindex.timeout_seconds = job.timeout_seconds;
      const ProcessResult m = RunProcess(makeindex);
      if (!m.ok()) {
        std::string said;
        ReadWholeFile(makeindex.output, said);
        outcome.failure = Describe(makeindex, m) + ":\n" + LastLines(said, 4);
        return outcome;
      }
    }
    // Must come after BibTeX and makeindex, so that a new .bbl or .ind counts as a change and TeX
    // runs again to read it. With one citation and an empty folder, run 1 leads to the .bbl, run 2
    // puts the citation's label in the .aux, and run 3 ends the loop if nothing else moves.
    const Snapshot after = Take(job);
    if (after == before) break;
    // Tested after the comparison, so settling on the last allowed run gives no warning. Reaching
    // the limit isn't a failure: the last run's output is kept.
    if (outcome.runs >= kMaxRuns) {
      const std::string aux_name = job.name + ".aux";
      std::vector<std::string> labels = ChangedLabels(before.count(aux_name) ? before.at(aux_name) : "",
                                                      after.count(aux_name) ? after.at(aux_name) : "");
      if (job.out)
        std::fprintf(job.out, "big5tex: warning: the cross-references did not settle after %d runs%s\n",
                     kMaxRuns,
                     labels.empty() ? "" : (": " + Join(labels) + " changed in the last run").c_str());
      break;
    }
    std::string changed;
    for (const auto& [path, bytes] : after) {
      const auto it = before.find(path);
      if (it == before.end() || it->second != bytes) changed += (changed.empty() ? "" : ", ") + path;
    }
    if (job.out)
      std::fprintf(job.out, "big5tex: running %s again (%s changed)\n", tex.argv[0].c_str(), changed.c_str());
    before = after;
  }
  // Only the last run's log counts, since references are normally undefined in the first runs.
  std::string log;
  ReadWholeFile(job.scratch + "/" + job.name + ".log", log);
  const std::vector<std::string> undefined = UndefinedReferences(log);
  if (!undefined.empty() && job.out)
    std::fprintf(job.out, "big5tex: warning: undefined references: %s\n", Join(undefined).c_str());
  outcome.ok = true;
  return outcome;
}

}  // namespace pipeline
