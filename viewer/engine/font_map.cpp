/*
 * Turns the text of font maps and encoding files into entries and glyph names, without opening
 * files itself. A map line is split into bare words, which are sorted out once the line is read,
 * and quoted options, which are applied as they are met. Encoding vectors are read by a separate
 * scan that shares nothing with the map lines. Results are copied out of the text, so the caller
 * may drop it afterwards.
 */
#include "viewer/engine/font_map.h"

#include <cstdlib>

namespace engine {
namespace {

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The options between quotes, PostScript words: a number before SlantFont or ExtendFont sets it.
void ReadOptions(std::string_view text, FontMapEntry& e) {
  // The word before the current one, as PostScript puts operands first: "0.167 SlantFont" sets
  // slant to 0.167.
  std::string last;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    const std::string word(text.substr(start, i - start));
    if (word.empty()) continue;
    if (word == "SlantFont") e.slant = std::strtod(last.c_str(), nullptr);
    if (word == "ExtendFont") {
      const double x = std::strtod(last.c_str(), nullptr);
      // A missing, unreadable or negative number leaves the extension as it was, 1 by default; a
      // width of 0 would flatten the glyphs.
      if (x > 0) e.extend = x;
    }
    last = word;
  }
}

}  // namespace

bool ParseFontMapLine(std::string_view line, FontMapEntry& entry) {
  // Cleared first, so nothing of an earlier line remains even when the result is false.
  entry = FontMapEntry{};
  if (line.empty() || line[0] == '%' || line[0] == '#' || line[0] == '*' || line[0] == ';') return false;
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '"') {
      const size_t end = line.find('"', i + 1);
      // A quote that is never closed takes the rest of the line as options.
      ReadOptions(line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1),
                  entry);
      i = end == std::string_view::npos ? line.size() : end + 1;
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '"' && line[i] != '\r' &&
             line[i] != '\n')
        ++i;
      words.push_back(line.substr(start, i - start));
    }
  }
  if (words.empty()) return false;
  entry.tfm = std::string(words[0]);
  // For the line: abc Abc-Roman <x.enc <abc.pfb the TeX name is abc, the PostScript name
  // Abc-Roman, the encoding x.enc and the font file abc.pfb.
  for (size_t w = 1; w < words.size(); ++w) {
    std::string_view word = words[w];
    if (word[0] != '<') {
      if (entry.psname.empty()) entry.psname = std::string(word);
      continue;
    }
    // "<file", "<<file" (included whole), "<[file" (an encoding only): the file's kind is its extension.
    while (!word.empty() && (word[0] == '<' || word[0] == '[')) word.remove_prefix(1);
    if (word.empty()) {
      // "< file": the name is the next word.
      if (w + 1 >= words.size()) break;
      // Steps past the file name too, so it is not taken for the PostScript name on the next
      // round.
      word = words[++w];
    }
    if (EndsWith(word, ".enc")) {
      entry.encoding_file = std::string(word);
    } else if (EndsWith(word, ".pfb") || EndsWith(word, ".pfa")) {
      entry.font_file = std::string(word);
    }
  }
  return !entry.font_file.empty();
}

std::vector<std::string> ParseEncoding(std::string_view text) {
  std::vector<std::string> names;
  bool inside = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '%') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    } else if (c == '[') {
      // Names count from here on, which keeps the vector's own /Name before the bracket out of the
      // list.
      inside = true;
      ++i;
    } else if (c == ']') {
      break;
    } else if (c == '/' && inside) {
      const size_t start = ++i;
      while (i < text.size() && text[i] > ' ' && text[i] != '/' && text[i] != '[' && text[i] != ']' &&
             text[i] != '%' && text[i] != '{' && text[i] != '}' && text[i] != '(')
        ++i;
      names.emplace_back(text.substr(start, i - start));
    } else {
      ++i;
    }
  }
  // Either 256 names or none, so a caller that finds the list not empty can index it with a byte's
  // value.
  if (names.size() != 256) names.clear();
  return names;
}

}  // namespace engine
