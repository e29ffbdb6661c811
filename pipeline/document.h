// The files of a document: whether it is LaTeX or plain TeX, which of its own files TeX and BibTeX will
// read (the \input, \include, \bibliography, local package and class names of its sources, followed
// from file to file), and their rewriting by Scrivo into the scratch tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pipeline {

// LaTeX when one of the first lines that are not comments starts \documentclass (LaTeX2e) or
// \documentstyle (LaTeX 2.09).
bool IsLatex(std::string_view source);

enum class Reference { kInput, kBibliography, kPackage, kClass, kStyleOption };

struct Named {
  Reference kind;
  std::string name;
};

// The file names a source gives to \input, \include, \bibliography, \usepackage, \RequirePackage,
// \documentclass, \LoadClass and \documentstyle (its options are style files in LaTeX 2.09), outside
// comments. Two-byte characters are stepped over whole, so a trail byte \ or % starts nothing.
std::vector<Named> ScanReferences(std::string_view text);

// Empty when `bytes` are Big5 (single bytes below 0x80 and pairs of a lead byte 0xA1..0xF9 and a trail
// byte 0x40..0x7E or 0xA1..0xFE, the characters the subfonts hold), else where they stop being so:
// "line 2: byte 0x96 at offset 26".
std::string Big5Problem(std::string_view bytes);

struct SourceFile {
  std::string relative;  // its path under the source folder ("chapters/one.tex")
  std::string shown;     // as the user names it in messages
  bool utf8 = false;     // converted from UTF-8 on the way in
};

// The main source and every file of the source folder's tree that it leads to, in the order found.
// Files named from outside the tree are left where they are, and listed in `outside`.
std::vector<SourceFile> FollowDocument(const std::string& srcdir, const std::string& main,
                                       const std::string& shown_prefix, std::vector<std::string>& outside);

// Rewrites srcdir/file into scratch/file (its folders made): UTF-8 converted to Big5 when `force_utf8`
// or the file looks like UTF-8, checked as Big5, and Scrivo's rewriting. Gives false with the message in
// `error` ("doc.tex: not Big5 text (...)", "doc.tex:3:7: ...") and nothing written.
bool PrepareFile(const std::string& srcdir, const std::string& scratch, SourceFile& file, bool force_utf8,
                 std::string& error);

// Line `line` (1-based) of `path` as the user wrote it, shown in the locale's encoding: Big5 converted
// to UTF-8 when the locale is UTF-8.
std::string SourceLine(const std::string& path, int line, bool utf8_file);

}  // namespace pipeline
