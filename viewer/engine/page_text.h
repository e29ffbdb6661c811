// The text of a page as the engine draws it: every character with its Unicode text and its box in paper
// pixels, in the order of the DVI file (TeX's reading order), with word spaces and line ends between
// them. Latin text comes from the TeX fonts' encodings, Chinese text from the markers' Big5 bytes. No Qt:
// the page is painted on a device context of the reader's own and followed through the paint trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Engine;
class FontFinder;

// A rectangle of paper pixels at the engine's resolution; right and bottom lie outside it.
struct TextBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TextBox&) const = default;
  TextBox United(const TextBox& o) const;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool Intersects(const TextBox& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

// One drawn character: a ligature gives its letters ("fi"), an accent that TeX put over a letter is
// part of that letter ("é"), a Chinese marker its character.
struct TextItem {
  std::string text;  // UTF-8
  TextBox box;
  int32_t h = 0, v = 0;       // the DVI position of its reference point
  bool space_before = false;  // a word space stands before it
  bool line_before = false;   // it begins a line (never the page's first item)
  bool chinese = false;
};

// A special of the page that makes no Chinese character, where it stands among the characters.
struct PageSpecial {
  std::string bytes;
  int x = 0, y = 0;  // paper pixels
  int32_t h = 0, v = 0;
  size_t before = 0;  // how many of the page's items come before it
};

struct PageText {
  std::vector<TextItem> items;
  std::vector<PageSpecial> specials;
  std::string text;             // the items joined, with " " for a word space and "\n" for a line end
  std::vector<size_t> offsets;  // where each item's text begins in `text`
  // The items whose box meets `area` (a rectangle selection), as text with their spaces and line ends.
  std::string TextIn(const TextBox& area) const;
  // The item nearest to a point (one whose box holds it, else the closest box); -1 without items.
  int ItemAt(int x, int y) const;
};

// One place a searched text stands.
struct TextHit {
  int page = 0;                // 0-based
  size_t first = 0, last = 0;  // the items it covers, last included
  std::vector<TextBox> boxes;  // one for each line it covers
};

// Every place `needle` (UTF-8) stands, page after page: Latin, Greek and Cyrillic letters match in either
// case, and a run of spaces and line ends matches any other. Nothing for a needle of only spaces.
std::vector<TextHit> FindText(const std::vector<PageText>& pages, std::string_view needle);
std::vector<TextHit> FindInPage(const PageText& page, int page_index, std::string_view needle);

// The encodings of TeX's fonts that the reader knows, chosen by the font's name; any other font gives
// its codes as Latin-1.
enum class TextEncoding {
  kLatin1,
  kOt1,
  kOt1Italic,
  kOt1Typewriter,
  kMathItalic,
  kMathSymbols,
  kMathExtension
};
TextEncoding EncodingOfFont(std::string_view font_name);

// A code's text in an encoding (a ligature's letters, an accent's spacing form); empty for a code that
// stands for no text.
std::string CodeText(TextEncoding encoding, int code);
// The combining mark (U+0300...) of an accent code, 0 for a code that is no accent.
char32_t AccentMark(TextEncoding encoding, int code);
// A letter with an accent put over (or under) it: the precomposed character where Unicode has one,
// else the letter and the combining mark. A dotless i or j takes the accent as i and j do.
std::string ComposeAccent(std::string_view letter, char32_t mark);

void AppendUtf8(char32_t c, std::string& out);

// Reads the text of a loaded document's pages. The widths, heights and depths of the TeX fonts' characters
// and their quads come from the fonts' TFM files (under the settings' tfmdir, else through `finder`);
// a font without one is measured by its glyphs' ink and takes its size for its quad.
class TextReader {
 public:
  explicit TextReader(Engine& engine, FontFinder* finder = nullptr);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The text of page n (0-based); nothing when the page does not load. Page n is then the engine's
  // current page, and the engine has no trace.
  std::optional<PageText> Read(int n);
  // Every page, first to last; a page that does not load has no text.
  std::vector<PageText> ReadAll();

  struct Metrics;

 private:
  const Metrics* MetricsOf(const std::string& font_name);

  Engine& engine_;
  FontFinder* finder_;
  std::map<std::string, std::unique_ptr<Metrics>> metrics_;
};

// A word space stands where the horizontal move between two characters exceeds this fraction of the
// font's quad; TeX's interword space shrinks to 2/9 of a quad at most in Computer Modern, its kerns stay
// below 1/6.
inline constexpr double kWordSpaceQuads = 0.2;

}  // namespace engine
