/*
 * Turns the raw bytes of a DVI special into a Special whose kind tells what it asks for.
 * ParseSpecial trims the bytes, picks a branch by prefix and hands the rest to a reader for
 * colours, figures, hyperref's pdfmarks, HTML tags or graphicx's transforms; a colour, figure or
 * paper size that can't be read leaves the kind as a new Special has it. ParseHeader separately
 * reads the PostScript definitions that ParseSpecial just reports as kNoDrawing. No state passes
 * from one call to the next, so matching pushes with pops and link starts with ends is left to the
 * caller.
 */
#include "viewer/engine/specials.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <regex>
#include <vector>

namespace engine {
namespace {

struct NamedColour {
  std::string_view name;
  std::array<double, 4> cmyk;
};

// dvips' named colours in CMYK, as the dvipsnames option of xcolor defines them.
constexpr NamedColour kNamed[] = {
    {"GreenYellow", {0.15, 0, 0.69, 0}},
    {"Yellow", {0, 0, 1, 0}},
    {"Goldenrod", {0, 0.10, 0.84, 0}},
    {"Dandelion", {0, 0.29, 0.84, 0}},
    {"Apricot", {0, 0.32, 0.52, 0}},
    {"Peach", {0, 0.50, 0.70, 0}},
    {"Melon", {0, 0.46, 0.50, 0}},
    {"YellowOrange", {0, 0.42, 1, 0}},
    {"Orange", {0, 0.61, 0.87, 0}},
    {"BurntOrange", {0, 0.51, 1, 0}},
    {"Bittersweet", {0, 0.75, 1, 0.24}},
    {"RedOrange", {0, 0.77, 0.87, 0}},
    {"Mahogany", {0, 0.85, 0.87, 0.35}},
    {"Maroon", {0, 0.87, 0.68, 0.32}},
    {"BrickRed", {0, 0.89, 0.94, 0.28}},
    {"Red", {0, 1, 1, 0}},
    {"OrangeRed", {0, 1, 0.50, 0}},
    {"RubineRed", {0, 1, 0.13, 0}},
    {"WildStrawberry", {0, 0.96, 0.39, 0}},
    {"Salmon", {0, 0.53, 0.38, 0}},
    {"CarnationPink", {0, 0.63, 0, 0}},
    {"Magenta", {0, 1, 0, 0}},
    {"VioletRed", {0, 0.81, 0, 0}},
    {"Rhodamine", {0, 0.82, 0, 0}},
    {"Mulberry", {0.34, 0.90, 0, 0.02}},
    {"RedViolet", {0.07, 0.90, 0, 0.34}},
    {"Fuchsia", {0.47, 0.91, 0, 0.08}},
    {"Lavender", {0, 0.48, 0, 0}},
    {"Thistle", {0.12, 0.59, 0, 0}},
    {"Orchid", {0.32, 0.64, 0, 0}},
    {"DarkOrchid", {0.40, 0.80, 0.20, 0}},
    {"Purple", {0.45, 0.86, 0, 0}},
    {"Plum", {0.50, 1, 0, 0}},
    {"Violet", {0.79, 0.88, 0, 0}},
    {"RoyalPurple", {0.75, 0.90, 0, 0}},
    {"BlueViolet", {0.86, 0.91, 0, 0.04}},
    {"Periwinkle", {0.57, 0.55, 0, 0}},
    {"CadetBlue", {0.62, 0.57, 0.23, 0}},
    {"CornflowerBlue", {0.65, 0.13, 0, 0}},
    {"MidnightBlue", {0.98, 0.13, 0, 0.43}},
    {"NavyBlue", {0.94, 0.54, 0, 0}},
    {"RoyalBlue", {1, 0.50, 0, 0}},
    {"Blue", {1, 1, 0, 0}},
    {"Cerulean", {0.94, 0.11, 0, 0}},
    {"Cyan", {1, 0, 0, 0}},
    {"ProcessBlue", {0.96, 0, 0, 0}},
    {"SkyBlue", {0.62, 0, 0.12, 0}},
    {"Turquoise", {0.85, 0, 0.20, 0}},
    {"TealBlue", {0.86, 0, 0.34, 0.02}},
    {"Aquamarine", {0.82, 0, 0.30, 0}},
    {"BlueGreen", {0.85, 0, 0.33, 0}},
    {"Emerald", {1, 0, 0.50, 0}},
    {"JungleGreen", {0.99, 0, 0.52, 0}},
    {"SeaGreen", {0.69, 0, 0.50, 0}},
    {"Green", {1, 0, 1, 0}},
    {"ForestGreen", {0.91, 0, 0.88, 0.12}},
    {"PineGreen", {0.92, 0, 0.59, 0.25}},
    {"LimeGreen", {0.50, 0, 1, 0}},
    {"YellowGreen", {0.44, 0, 0.74, 0}},
    {"SpringGreen", {0.26, 0, 0.76, 0}},
    {"OliveGreen", {0.64, 0, 0.95, 0.40}},
    {"RawSienna", {0, 0.72, 1, 0.45}},
    {"Sepia", {0, 0.83, 1, 0.70}},
    {"Brown", {0, 0.81, 1, 0.60}},
    {"Tan", {0.14, 0.42, 0.56, 0}},
    {"Gray", {0, 0, 0, 0.50}},
    {"Black", {0, 0, 0, 1}},
    {"White", {0, 0, 0, 0}},
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Splits at spaces, tabs and commas, a run of them counting as one: "rgb 1,0, 0" gives four words.
// The words point into `s`, whose bytes must outlive them.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ',') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// The whole text must be the number, so "12pt" and an empty text give nothing. The plus is taken
// off because from_chars refuses one.
std::optional<double> Number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  // A leading point (".5") is TeX's and dvips' way; from_chars takes it too.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads "inf" and "nan"; isfinite keeps them out of colours and sizes.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Maps 0 to 1 onto 0 to 255, rounded: 0.5 gives 128. Clamping comes first, as a value outside
// would not fit the byte.
uint8_t Channel(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// Maroon, {0, 0.87, 0.68, 0.32}, has red 1 - 0.32 = 0.68, so 173, while green and blue reach full
// ink and become 0.
Rgb FromCmyk(double c, double m, double y, double k) {
  // dvips' own conversion: each channel is 1 - min(1, ink + black).
  return Rgb{Channel(1 - std::min(1.0, c + k)), Channel(1 - std::min(1.0, m + k)),
             Channel(1 - std::min(1.0, y + k))};
}

// The hue circle has six sectors: i is the sector and f the way through it. p is the lowest
// channel, q falls and t rises along the sector. Hue 0.5 with s and b at 1 gives i = 3, f = 0, p =
// 0 and q = 1, thus (0, 255, 255).
Rgb FromHsb(double h, double s, double b) {
  const double i = std::floor(h * 6), f = h * 6 - i;
  const double p = b * (1 - s), q = b * (1 - s * f), t = b * (1 - s * (1 - f));
  // Hue 1 gives i = 6; the remainder brings it back to sector 0, the same colour as hue 0.
  switch (static_cast<int>(i) % 6) {
    case 0:
      return {Channel(b), Channel(t), Channel(p)};
    case 1:
      return {Channel(q), Channel(b), Channel(p)};
    case 2:
      return {Channel(p), Channel(b), Channel(t)};
    case 3:
      return {Channel(p), Channel(q), Channel(b)};
    case 4:
      return {Channel(t), Channel(p), Channel(b)};
    default:
      return {Channel(b), Channel(p), Channel(q)};
  }
}

// The value of key=value among a special's words; the quotes of a quoted value taken off.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Reads a file name, then words such as "llx=0" or "clip". Without a name, or with an opening
// quote that is never closed, there is no figure; a later word that can't be read is passed over
// and the rest still counts.
std::optional<FigureSpecial> ParseFigure(std::string_view rest) {
  FigureSpecial f;
  rest = Trim(rest);
  // The file name, quoted or up to the first space.
  size_t end = 0;
  if (!rest.empty() && rest.front() == '"') {
    end = rest.find('"', 1);
    if (end == std::string_view::npos) return std::nullopt;
    f.file = std::string(rest.substr(1, end - 1));
    ++end;
  } else {
    end = std::min(rest.find(' '), rest.size());
    f.file = std::string(rest.substr(0, end));
  }
  if (f.file.empty()) return std::nullopt;
  for (std::string_view word : Words(rest.substr(end))) {
    if (word == "clip") {
      f.clip = true;
      continue;
    }
    const size_t eq = word.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = word.substr(0, eq);
    const std::optional<double> v = Number(Unquote(word.substr(eq + 1)));
    if (!v) continue;
    // hsize and vsize stand in for a box only while both edges of that direction are 0, so they
    // leave a box already given alone; an urx or ury further on overwrites them.
    if (key == "llx")
      f.llx = *v;
    else if (key == "lly")
      f.lly = *v;
    else if (key == "urx")
      f.urx = *v;
    else if (key == "ury")
      f.ury = *v;
    else if (key == "rwi")
      f.rwi = *v;
    else if (key == "rhi")
      f.rhi = *v;
    else if (key == "hoffset")
      f.hoffset = *v;
    else if (key == "voffset")
      f.voffset = *v;
    else if (key == "hscale")
      f.hscale = *v;
    else if (key == "vscale")
      f.vscale = *v;
    else if (key == "hsize" && f.urx == 0 && f.llx == 0)
      f.urx = *v;  // epsf without a box
    else if (key == "vsize" && f.ury == 0 && f.lly == 0)
      f.ury = *v;
  }
  return f;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool Contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// The text of a PostScript string "(...)" that follows `key` in `s`.
std::optional<std::string> StringAfter(std::string_view s, std::string_view key) {
  // The first "(" after the key counts, even with words between: in "/Subtype /URI /URI (x)" the
  // first "/URI" already leads to x.
  const size_t k = s.find(key);
  if (k == std::string_view::npos) return std::nullopt;
  size_t i = s.find('(', k + key.size());
  if (i == std::string_view::npos) return std::nullopt;
  std::string out;
  // Parentheses nest in a PostScript string, so the one that brings depth to 0 ends it: "(a(b)c)"
  // gives a(b)c. A string that never closes gives nothing.
  int depth = 1;
  for (++i; i < s.size(); ++i) {
    const char c = s[i];
    // The backslash is dropped and the next character kept without a look at it, so an escaped
    // parenthesis does not change the depth.
    if (c == '\\' && i + 1 < s.size()) {
      out += s[++i];
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return out;
    out += c;
  }
  return std::nullopt;
}

// hyperref's pdfmark specials, after "ps:SDict begin".
Special ParsePdfmark(std::string_view body) {
  Special s;
  const std::string_view b = Trim(body);
  // These bodies mark the corners of a link's rectangle and carry no target; that comes with the
  // /ANN pdfmark. The length bound keeps a longer body that merely contains "H.A end" from being
  // taken for a corner.
  if (b == "H.S end") {
    s.kind = SpecialKind::kPdfLinkStart;
  } else if (b == "H.R end" || (Contains(b, "H.A end") && b.size() < 24)) {
    s.kind = SpecialKind::kPdfLinkCorner;
  } else if (Contains(b, "/ANN pdfmark") && Contains(b, "/Subtype /Link")) {
    // An address is asked for first, then a place in the document, then a file. Address and file
    // set `url`, a place does not, so the two sorts of target can be told apart.
    if (auto uri = StringAfter(b, "/URI")) {
      s.kind = SpecialKind::kPdfLink;
      s.text = *uri;
      s.url = true;
    } else if (auto dest = StringAfter(b, "/Dest")) {
      s.kind = SpecialKind::kPdfLink;
      s.text = *dest;
    } else if (auto file = StringAfter(b, "/F")) {
      s.kind = SpecialKind::kPdfLink;
      s.text = *file;
      s.url = true;
    } else {
      s.kind = SpecialKind::kNoDrawing;
    }
  } else if (Contains(b, "/DEST pdfmark")) {
    if (auto dest = StringAfter(b, "/Dest")) {
      s.kind = SpecialKind::kPdfDest;
      s.text = *dest;
    } else {
      s.kind = SpecialKind::kNoDrawing;
    }
  } else if (Contains(b, "pdfmark") || Contains(b, "(Distiller)search")) {
    // Outlines, document information and views, and Distiller's own fixes: PDF's business alone.
    s.kind = SpecialKind::kNoDrawing;
  } else {
    s.kind = SpecialKind::kPostScript;
  }
  return s;
}

// The value of attribute `name` in an HTML tag's text.
std::optional<std::string> Attribute(std::string_view tag, std::string_view name) {
  // A hit without "=" after it is passed over and the search goes on behind it. A quoted value
  // ends at the same quote mark and gives nothing if that is missing; a bare one ends at a space
  // or a closing angle bracket.
  size_t at = 0;
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    size_t i = at + name.size();
    while (i < tag.size() && tag[i] == ' ') ++i;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && tag[i] == ' ') ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const size_t e = tag.find(tag[i], i + 1);
        if (e == std::string_view::npos) return std::nullopt;
        return std::string(tag.substr(i + 1, e - i - 1));
      }
      size_t e = i;
      while (e < tag.size() && tag[e] != ' ' && tag[e] != '>') ++e;
      return std::string(tag.substr(i, e - i));
    }
    at = i;
  }
  return std::nullopt;
}

Special ParseHtml(std::string_view tag) {
  Special s;
  tag = Trim(tag);
  // The lowered copy serves to recognise tag and attribute in either case. One byte replaces one
  // byte, so a position in `lower` is the same position in `tag`.
  std::string lower(tag);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (StartsWith(lower, "</a")) {
    s.kind = SpecialKind::kLinkEnd;
  } else if (StartsWith(lower, "<a ")) {
    if (auto href = Attribute(lower, "href")) {
      // The value is taken from the tag itself: a URL keeps its case.
      const size_t at = lower.find("href");
      // Attribute compares case, so the name is passed as the tag itself spells it, "HREF" for
      // instance.
      s.text = *Attribute(tag.substr(at), tag.substr(at, 4));
      s.kind = SpecialKind::kLinkStart;
      // "#sec1" is a place in this document and becomes "sec1" with `url` unset; other values
      // count as addresses.
      if (!s.text.empty() && s.text.front() == '#') {
        s.text.erase(0, 1);
      } else {
        s.url = true;
      }
    } else if (Attribute(lower, "name")) {
      const size_t at = lower.find("name");
      s.text = *Attribute(tag.substr(at), tag.substr(at, 4));
      s.kind = SpecialKind::kAnchor;
    }
  } else {
    s.kind = SpecialKind::kNoDrawing;  // <img>, <base> and the like draw nothing in a viewer's page
  }
  return s;
}

// graphicx's dvips driver brackets a rotated box with these, and a scaled one with a scaling and its
// inverse ("1 X div"), the numbers as TeX wrote them.
std::optional<Special> ParseGraphicsPs(std::string_view body) {
  // A std::string, because std::smatch holds iterators into it; `b` must live as long as `m` is
  // read.
  const std::string b(Trim(body));
  static const std::regex rotate(
      R"(gsave currentpoint currentpoint translate (-?[0-9.]+) neg rotate neg exch neg exch translate)");
  static const std::regex scale(
      R"(currentpoint currentpoint translate (1 )?(-?[0-9.]+)( div)? (1 )?(-?[0-9.]+)( div)? scale neg exch neg exch translate)");
  std::smatch m;
  Special s;
  if (b == "currentpoint grestore moveto") {
    s.kind = SpecialKind::kRestore;
    return s;
  }
  if (std::regex_match(b, m, rotate)) {
    // The pattern lets through "1.2.3", which Number refuses. `angle` takes the number as written,
    // before the program's own neg.
    const std::optional<double> a = Number(m[1].str());
    if (!a) return std::nullopt;
    s.kind = SpecialKind::kRotate;
    s.angle = *a;
    return s;
  }
  // For each factor the leading "1" and the "div" must come together: "1 2 div" is 1 / 2 = 0.5, a
  // plain "2" is 2. Zero is refused, since it has no inverse.
  if (std::regex_match(b, m, scale) && m[1].matched == m[3].matched && m[4].matched == m[6].matched) {
    std::optional<double> x = Number(m[2].str()), y = Number(m[5].str());
    if (!x || !y || *x == 0 || *y == 0) return std::nullopt;
    s.kind = SpecialKind::kScale;
    s.sx = m[1].matched ? 1 / *x : *x;
    s.sy = m[4].matched ? 1 / *y : *y;
    return s;
  }
  return std::nullopt;
}

}  // namespace

// rwi and rhi are tenths of a big point, hscale and vscale per cent. If only one of rwi and rhi is
// given, the other side follows from the box's shape: rwi 1000 with a box of 200 by 100 gives 100
// by 50. The two results are written even when the function gives false, as it does for an empty
// box without both rwi and rhi.
bool FigureSize(const FigureSpecial& f, double& width_bp, double& height_bp) {
  const double bw = f.urx - f.llx, bh = f.ury - f.lly;
  if (f.rwi > 0 && f.rhi > 0) {
    width_bp = f.rwi / 10;
    height_bp = f.rhi / 10;
  } else if (f.rwi > 0 && bw > 0) {
    width_bp = f.rwi / 10;
    height_bp = width_bp * bh / bw;
  } else if (f.rhi > 0 && bh > 0) {
    height_bp = f.rhi / 10;
    width_bp = height_bp * bw / bh;
  } else {
    width_bp = bw * f.hscale / 100;
    height_bp = bh * f.vscale / 100;
  }
  return width_bp > 0 && height_bp > 0 && std::isfinite(width_bp) && std::isfinite(height_bp);
}

std::optional<Rgb> ParseColour(std::string_view words_text) {
  const std::vector<std::string_view> w = Words(words_text);
  if (w.empty()) return std::nullopt;
  std::vector<double> n;
  for (size_t i = 1; i < w.size(); ++i) {
    const std::optional<double> v = Number(w[i]);
    if (!v) return std::nullopt;
    n.push_back(*v);
  }
  const std::string_view model = w[0];
  if (model == "rgb" && n.size() == 3) return Rgb{Channel(n[0]), Channel(n[1]), Channel(n[2])};
  if (model == "cmyk" && n.size() == 4) return FromCmyk(n[0], n[1], n[2], n[3]);
  if (model == "gray" && n.size() == 1) return Rgb{Channel(n[0]), Channel(n[0]), Channel(n[0])};
  if (model == "hsb" && n.size() == 3) return FromHsb(n[0], n[1], n[2]);
  // Numbers are left here when the model is unknown or their count is wrong, so "rgb 1 0" is
  // refused; a colour name must stand alone.
  if (!n.empty()) return std::nullopt;
  if (model == "Black") return Rgb{0, 0, 0};
  if (model == "White") return Rgb{255, 255, 255};
  for (const NamedColour& c : kNamed) {
    if (c.name == model) return FromCmyk(c.cmyk[0], c.cmyk[1], c.cmyk[2], c.cmyk[3]);
  }
  return std::nullopt;
}

// Gives inches: "210mm" is 210 / 25.4, about 8.27. A missing or unknown unit gives nothing, so a
// bare number is no dimension.
std::optional<double> ParseDimension(std::string_view text) {
  text = Trim(text);
  size_t i = 0;
  while (i < text.size() &&
         ((text[i] >= '0' && text[i] <= '9') || text[i] == '.' || text[i] == '-' || text[i] == '+'))
    ++i;
  const std::optional<double> v = Number(text.substr(0, i));
  if (!v) return std::nullopt;
  std::string_view unit = Trim(text.substr(i));
  // In TeX "true" exempts a size from magnification; here the word is just dropped, and "10truecm"
  // reads as 10 cm.
  if (StartsWith(unit, "true")) unit.remove_prefix(4);
  static constexpr std::pair<std::string_view, double> kUnits[] = {{"pt", 1 / 72.27},
                                                                   {"bp", 1 / 72.0},
                                                                   {"in", 1.0},
                                                                   {"cm", 1 / 2.54},
                                                                   {"mm", 1 / 25.4},
                                                                   {"pc", 12 / 72.27},
                                                                   {"dd", 1238.0 / 1157 / 72.27},
                                                                   {"cc", 12 * 1238.0 / 1157 / 72.27},
                                                                   {"sp", 1 / 65536.0 / 72.27}};
  for (const auto& [name, inches] : kUnits) {
    if (unit == name) return *v * inches;
  }
  return std::nullopt;
}

// The result has either a file name or the definitions themselves. The text after "!" may be
// empty, a file name may not.
std::optional<PostScriptHeader> ParseHeader(std::string_view bytes) {
  const std::string_view t = Trim(bytes);
  PostScriptHeader h;
  if (StartsWith(t, "header=")) {
    h.file = std::string(Trim(t.substr(7)));
    if (h.file.empty()) return std::nullopt;
    return h;
  }
  if (StartsWith(t, "!")) {
    h.text = std::string(t.substr(1));
    return h;
  }
  return std::nullopt;
}

// "color push rgb 1 0 0" loses "color " and "push ", ParseColour reads "rgb 1 0 0", and the result
// is kColourPush with (255, 0, 0). The order of the tests matters where prefixes overlap:
// "ps:SDict begin" must come before "ps:", or links would end up as plain PostScript.
Special ParseSpecial(std::string_view bytes) {
  Special s;
  const std::string_view t = Trim(bytes);
  if (StartsWith(t, "color ")) {
    const std::string_view rest = Trim(t.substr(6));
    if (rest == "pop") {
      s.kind = SpecialKind::kColourPop;
    } else if (StartsWith(rest, "push ")) {
      if (auto c = ParseColour(rest.substr(5))) {
        s.kind = SpecialKind::kColourPush;
        s.colour = *c;
      }
    } else if (auto c = ParseColour(rest)) {
      s.kind = SpecialKind::kColourSet;
      s.colour = *c;
    }
  } else if (StartsWith(t, "background ")) {
    if (auto c = ParseColour(t.substr(11))) {
      s.kind = SpecialKind::kBackground;
      s.colour = *c;
    }
  } else if (StartsWith(t, "papersize=")) {
    const std::string_view dims = t.substr(10);
    // "papersize=210mm,297mm" gives about 8.27 by 11.69 inches. Both sides must be readable and
    // above 0, or neither is stored.
    const size_t comma = dims.find(',');
    if (comma != std::string_view::npos) {
      const auto w = ParseDimension(dims.substr(0, comma)), h = ParseDimension(dims.substr(comma + 1));
      if (w && h && *w > 0 && *h > 0) {
        s.kind = SpecialKind::kPaperSize;
        s.width_in = *w;
        s.height_in = *h;
      }
    }
  } else if (StartsWith(t, "PSfile=") || StartsWith(t, "psfile=")) {
    if (auto f = ParseFigure(t.substr(7))) {
      s.kind = SpecialKind::kFigure;
      s.figure = std::move(*f);
    }
  } else if (StartsWith(t, "html:")) {
    s = ParseHtml(t.substr(5));
  } else if (StartsWith(t, "ps:SDict begin")) {
    s = ParsePdfmark(t.substr(14));
    // Code that ParsePdfmark does not recognise is kept to be drawn. Just "ps:" is cut off, so the
    // program still opens SDict itself.
    if (s.kind == SpecialKind::kPostScript) {
      s.postscript = std::string(t.substr(3));
      s.at_point = true;
    }
  } else if (StartsWith(t, "ps:") || StartsWith(t, "\"") || StartsWith(t, "ps::")) {
    s.kind = SpecialKind::kPostScript;
    // Tested from the longest prefix to the shortest, as "ps::[begin]" also starts with "ps::" and
    // "ps:". A plain "ps::" does not set at_point, and only the quote form sets literal.
    if (StartsWith(t, "\"")) {
      s.postscript = std::string(t.substr(1));
      s.at_point = s.literal = true;
    } else if (StartsWith(t, "ps::[begin]") || StartsWith(t, "ps::[end]")) {
      s.postscript = std::string(t.substr(t.find(']') + 1));
      s.at_point = true;
    } else if (StartsWith(t, "ps::")) {
      s.postscript = std::string(t.substr(4));
    } else {
      s.postscript = std::string(t.substr(3));
      s.at_point = true;
      // A recognised graphicx transform replaces `s` whole, so the program text and at_point are
      // set again. Without a match the code stays kPostScript.
      if (std::optional<Special> g = ParseGraphicsPs(t.substr(3))) {
        s = std::move(*g);
        s.postscript = std::string(t.substr(3));
        s.at_point = true;
      }
    }
  } else if (StartsWith(t, "!") || StartsWith(t, "header=") || t == "landscape" || StartsWith(t, "pdf:") ||
             StartsWith(t, "dvisvgm:")) {
    // Definitions for the PostScript prologue, and other drivers' specials: nothing on the page.
    s.kind = SpecialKind::kNoDrawing;
  } else if (StartsWith(t, "src:")) {
    s.kind = SpecialKind::kSource;
  }
  return s;
}

}  // namespace engine
