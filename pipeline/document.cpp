/*
 * Finds the files a TeX document consists of and turns them into the Big5 text TeX is run on.
 * FollowDocument begins with the main source, passes what it can open to ScanReferences and
 * appends the names that exist on disk to the list it is walking, so the list is also its work
 * queue. PrepareFile takes one entry, settles its encoding, has Big5Problem check it and streams
 * it through the rewriter, setting the entry's utf8 flag on the way. IsLatex and ScanReferences
 * look only at text that has gone through WithoutComments.
 */
#include "pipeline/document.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "big5/from_utf8.h"
#include "big5/unicode.h"
#include "io/mapped_file.h"
#include "pipeline/files.h"
#include "preprocessor/rewrite.h"

namespace fs = std::filesystem;

namespace pipeline {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A line end counts as blank, so an argument may open on the line after its command.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLead(unsigned char c) { return c > preprocessor::kLastSingleByte; }

// The text with comments blanked out: a % that no backslash escapes, to its line end. Two-byte
// characters are kept whole, so their trail bytes neither start a comment nor escape anything.
std::string WithoutComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsLead(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
      // A trail byte can be 0x5C, the code of the backslash; two blanks in place of the pair keep
      // it from the scanners.
      out += ' ';
      out += ' ';
      ++i;
    } else if (c == '\\' && i + 1 < text.size()) {
      // Both bytes go over together: \% stays text, while in \\% the first two form the pair and
      // the % does open a comment.
      out += c;
      out += text[++i];
    } else if (c == '%') {
      while (i < text.size() && text[i] != '\n') ++i;
      out += '\n';
    } else {
      out += c;
    }
  }
  return out;
}

// Blanks are dropped and empty entries skipped: "a, ,b" gives "a" and "b". The comma added at the
// end closes the last word.
std::vector<std::string> SplitCommas(const std::string& list) {
  std::vector<std::string> out;
  std::string word;
  for (char c : list + ",") {
    if (c == ',') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else if (!IsBlank(c)) {
      word += c;
    }
  }
  return out;
}

}  // namespace

// Up to 20 lines with something on them are looked at. Empty and comment-only lines do not count,
// so a long comment header does not use up the limit. The command may stand anywhere in a line.
bool IsLatex(std::string_view source) {
  const std::string text = WithoutComments(source);
  int lines = 0;
  for (size_t at = 0; at < text.size() && lines < 20;) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(at, end - at);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos) {
      ++lines;
      const std::string_view rest = line.substr(first);
      if (rest.find("\\documentclass") != std::string_view::npos ||
          rest.find("\\documentstyle") != std::string_view::npos)
        return true;
    }
    at = end + 1;
  }
  return false;
}

std::vector<Named> ScanReferences(std::string_view source) {
  const std::string text = WithoutComments(source);
  std::vector<Named> found;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != '\\') continue;
    size_t j = i + 1;
    while (j < n && IsLetter(text[j])) ++j;
    // The whole run of letters is the name, as in TeX, so \inputenc is not taken for \input.
    const std::string word = text.substr(i + 1, j - i - 1);
    if (word.empty()) {
      ++i;  // \\ or \% and the like: the escaped character is no command
      continue;
    }
    // The loop's ++i lands just after the word. Arguments are read ahead with j alone, so commands
    // inside braces or brackets are still met by the scan.
    i = j - 1;
    const bool input = word == "input" || word == "include";
    const bool bib = word == "bibliography";
    const bool package = word == "usepackage" || word == "RequirePackage";
    const bool cls = word == "documentclass" || word == "LoadClass";
    const bool style = word == "documentstyle";
    if (!input && !bib && !package && !cls && !style) continue;
    while (j < n && IsBlank(text[j])) ++j;
    std::string options;
    if (j < n && text[j] == '[' && !input) {
      const size_t close = text.find(']', j);
      if (close == std::string::npos) continue;
      options = text.substr(j + 1, close - j - 1);
      j = close + 1;
      while (j < n && IsBlank(text[j])) ++j;
    }
    std::string argument;
    if (j < n && text[j] == '{') {
      const size_t close = text.find('}', j);
      if (close == std::string::npos) continue;
      argument = text.substr(j + 1, close - j - 1);
    } else if (word == "input") {
      // Plain TeX's \input name: to the first blank or brace.
      size_t e = j;
      while (e < n && !IsBlank(text[e]) && text[e] != '}' && text[e] != '{' && text[e] != '\\') ++e;
      // "\input one \bye" gives "one". An empty run is harmless, as SplitCommas makes no name of
      // it.
      argument = text.substr(j, e - j);
    } else {
      // Only \input may go without braces.
      continue;
    }
    const Reference kind = input     ? Reference::kInput
                           : bib     ? Reference::kBibliography
                           : package ? Reference::kPackage
                           : cls     ? Reference::kClass
                                     : Reference::kClass;
    for (const std::string& name : SplitCommas(argument)) found.push_back({kind, name});
    // \documentstyle[12pt,epsf]{article} gives article as kClass, then 12pt and epsf as
    // kStyleOption. For the other commands the options are read past and not kept.
    if (style) {
      for (const std::string& name : SplitCommas(options)) found.push_back({Reference::kStyleOption, name});
    }
  }
  return found;
}

// The walk stops with i on the first byte that is neither ASCII nor the lead of a full pair in
// range. A bad trail byte, or none at the end of the text, is therefore reported at its lead byte.
std::string Big5Problem(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xA1 && c <= 0xF9 && i + 1 < n) {
      const unsigned char t = static_cast<unsigned char>(bytes[i + 1]);
      if ((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE)) {
        i += 2;
        continue;
      }
    }
    break;
  }
  if (i >= n) return "";
  // The offending byte is the one where the run of good characters stops.
  size_t line = 1;
  // Counting plain 0x0A bytes gives the right line because no accepted trail byte is below 0x40.
  for (size_t k = 0; k < i; ++k) line += bytes[k] == '\n';
  char text[96];
  std::snprintf(text, sizeof text, "line %zu: byte 0x%02X at offset %zu", line,
                static_cast<unsigned char>(bytes[i]), i);
  return text;
}

std::vector<SourceFile> FollowDocument(const std::string& srcdir, const std::string& main,
                                       const std::string& shown_prefix, std::vector<std::string>& outside) {
  std::vector<SourceFile> files;
  std::set<std::string> seen;
  const fs::path root = fs::path(srcdir).lexically_normal();
  auto add = [&](const std::string& relative) {
    if (seen.insert(relative).second) files.push_back({relative, shown_prefix + relative, false});
  };
  add(main);
  // By index, since add() can grow the vector and invalidate iterators and references. `seen` lets
  // each path in once, so two files that \input each other do not keep the loop going.
  for (size_t k = 0; k < files.size(); ++k) {
    const std::string rel = files[k].relative;
    const std::string ext = fs::path(rel).extension().string();
    if (ext == ".bib") continue;  // BibTeX's files name no others
    io::MappedFile mapped;
    // An entry that cannot be opened stays listed and yields no names; PrepareFile has the message
    // for it.
    if (!mapped.Open(srcdir + "/" + rel)) continue;
    const std::string_view text(reinterpret_cast<const char*>(mapped.bytes().data()), mapped.bytes().size());
    for (const Named& named : ScanReferences(text)) {
      std::vector<std::string> candidates;
      switch (named.kind) {
        case Reference::kInput:
          // TeX tries NAME.tex before NAME.
          if (fs::path(named.name).extension() != ".tex") candidates.push_back(named.name + ".tex");
          // "one" gives the candidates one.tex and one; "one.tex" gives just itself.
          candidates.push_back(named.name);
          break;
        case Reference::kBibliography:
          candidates.push_back(named.name + ".bib");
          break;
        case Reference::kPackage:
        case Reference::kStyleOption:
          candidates.push_back(named.name + ".sty");
          break;
        case Reference::kClass:
          candidates.push_back(named.name + ".cls");
          candidates.push_back(named.name + ".sty");  // LaTeX 2.09's main style
          break;
      }
      for (const std::string& c : candidates) {
        // Names are taken from the folder TeX runs in, the scratch tree's copy of the source folder.
        const fs::path full = (fs::path(c).is_absolute() ? fs::path(c) : root / c).lexically_normal();
        std::error_code ec;
        // No match is no error: names of packages from the TeX installation come through here too.
        if (!fs::is_regular_file(full, ec)) continue;
        // Both paths are normalised, so "sub/../one.tex" becomes the same entry as "one.tex". A
        // result that is empty or begins with ".." lies outside the tree. Symbolic links are not
        // resolved by this comparison.
        const fs::path relative = full.lexically_relative(root);
        if (relative.empty() || *relative.begin() == "..") {
          outside.push_back(full.string());
        } else {
          add(relative.string());
        }
        // The first candidate on disk settles the name, inside the tree or out.
        break;
      }
    }
  }
  return files;
}

// The destination is opened only after conversion and check have passed, so a source refused for
// its encoding creates no file in the scratch tree.
bool PrepareFile(const std::string& srcdir, const std::string& scratch, SourceFile& file, bool force_utf8,
                 std::string& error) {
  const std::string from = srcdir + "/" + file.relative;
  const std::string to = scratch + "/" + file.relative;
  io::MappedFile mapped;
  if (!mapped.Open(from)) {
    error = file.shown + ": cannot be read";
    return false;
  }
  std::string_view text(reinterpret_cast<const char*>(mapped.bytes().data()), mapped.bytes().size());
  std::string converted;
  if (force_utf8 || big5::LooksLikeUtf8(text)) {
    big5::Utf8Error why;
    if (!big5::Utf8ToBig5(text, converted, why)) {
      char code[16] = "";
      if (why.code != 0) std::snprintf(code, sizeof code, " (U+%04X)", static_cast<unsigned>(why.code));
      std::string shown = why.character;
      // Without a code point the bytes are shown in hex, in the form "0xE4 0xB8".
      if (why.code == 0) {
        shown.clear();
        for (unsigned char c : why.character) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "%s0x%02X", shown.empty() ? "" : " ", c);
          shown += hex;
        }
      }
      // The choice of message depends on the exact wording of `reason`.
      const bool lacking = why.reason == "not in Big5";
      error = file.shown + ":" + std::to_string(why.line) + ":" + std::to_string(why.column) + ": " +
              (lacking ? "the character " + shown + code + " is not in Big5; write it as a TeX command"
                       : "the bytes " + shown + " are not UTF-8" +
                             (force_utf8 ? "; leave out --utf8 for a Big5 file" : ""));
      return false;
    }
    file.utf8 = true;
    // `text` is a view and now points into `converted`, which must stay alive and unchanged until
    // the last block is written.
    text = converted;
  }
  const std::string problem = Big5Problem(text);
  if (!problem.empty()) {
    error = file.shown + ": not Big5 text (" + problem + "); save the file in Big5";
    return false;
  }
  std::error_code ec;
  // The error code is not looked at: if the folders could not be made, the fopen below fails and
  // reports it.
  fs::create_directories(fs::path(to).parent_path(), ec);
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (out == nullptr) {
    error = to + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  // In blocks, so that a source of any size takes little more memory than itself.
  constexpr size_t kBlock = size_t{1} << 20;
  // One rewriter takes all blocks in order, as a block boundary can fall between the two bytes of
  // a character. A 2.5 MiB text goes through as 1, 1 and 0.5 MiB; the buffer is sized for a full
  // block.
  preprocessor::Rewriter rewriter;
  std::vector<uint8_t> buf(preprocessor::Rewriter::MaxOutput(kBlock));
  bool ok = true;
  for (size_t at = 0; at < text.size() && ok; at += kBlock) {
    const size_t n = std::min(kBlock, text.size() - at);
    const size_t m = rewriter.Rewrite(reinterpret_cast<const uint8_t*>(text.data()) + at, n, buf.data());
    ok = std::fwrite(buf.data(), 1, m, out) == m;
  }
  // fclose stands first so that the file is closed after a failed write too. Its result counts
  // because buffered bytes may be written only then.
  if (std::fclose(out) != 0 || !ok) {
    error = to + ": cannot be written";
    return false;
  }
  return true;
}

std::string SourceLine(const std::string& path, int line, bool utf8_file) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return "";
  size_t at = 0;
  for (int k = 1; k < line && at != std::string::npos; ++k) {
    at = bytes.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos || at > bytes.size()) return "";
  size_t end = bytes.find('\n', at);
  if (end == std::string::npos) end = bytes.size();
  std::string text = bytes.substr(at, end - at);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  std::string locale;
  // The first variable that is set and not empty decides: LC_ALL=C with LANG=en_US.UTF-8 is not a
  // UTF-8 locale.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      locale = v;
      break;
    }
  }
  const bool utf8_locale =
      locale.find("UTF-8") != std::string::npos || locale.find("utf8") != std::string::npos ||
      locale.find("UTF8") != std::string::npos || locale.find("utf-8") != std::string::npos;
  std::string shown;
  // A line of a UTF-8 file, or one that fails to convert, is returned with its bytes unchanged.
  if (utf8_locale && !utf8_file && big5::Big5ToUtf8(text, shown)) return shown;
  return text;
}

}  // namespace pipeline
