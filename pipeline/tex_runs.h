// TeX's runs over the rewritten document, as latexmk runs them: TeX again until the files it writes for
// the next run (.aux, .toc, .lof, .lot, and the .bbl and .ind made from them) stop changing, at most
// kMaxRuns times; BibTeX when the .aux names a bibliography, makeindex when an index is written. What
// went wrong is read from TeX's .log, and reported against the user's own file and line.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pipeline {

inline constexpr int kMaxRuns = 5;

struct TexJob {
  bool latex = false;
  bool src_specials = false;
  std::string scratch;  // where TeX runs: the rewritten copy of the source folder
  std::string name;     // the job name (the main file without .tex)
  std::string srcdir;   // the user's source folder, searched after the scratch folder
  std::string texdir;   // the marker macros
  std::string before;   // TeX code run before the main file (the drivers a PDF needs), or none
  int timeout_seconds = 600;
  std::FILE* out = nullptr;  // progress and warnings
};

// A TeX error as the user should see it.
struct TexError {
  std::string file;  // the file TeX named, as TeX wrote it (./doc.tex, chap.tex, /usr/share/...)
  int line = 0;
  std::string message;               // "! Undefined control sequence."
  std::vector<std::string> context;  // the log's lines after the message, up to the l.N line
};

// Reads the first error of a TeX log written with -file-line-error. False when the log holds none.
bool ReadTexError(const std::string& log, TexError& error);

// The names LaTeX's log gives as undefined (references and citations), each once.
std::vector<std::string> UndefinedReferences(const std::string& log);

// The labels whose \newlabel lines differ between two versions of an .aux file.
std::vector<std::string> ChangedLabels(const std::string& before, const std::string& after);

struct TexOutcome {
  bool ok = false;
  bool tex_error = false;  // TeX stopped at an error: `error` holds it
  TexError error;
  std::string failure;  // otherwise, what went wrong (a program that did not run, a time limit)
  int runs = 0;
};

// The TeX environment of a run (TEXINPUTS and the other search paths).
std::vector<std::string> TexEnvironment(const TexJob& job);

// Runs TeX (and BibTeX and makeindex) until the document settles. Warnings about references that never
// settled, or stay undefined, go to job.out.
TexOutcome RunTexUntilSettled(const TexJob& job);

}  // namespace pipeline
