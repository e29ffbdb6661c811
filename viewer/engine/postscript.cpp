#include "viewer/engine/postscript.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <regex>

#include "io/whole_file.h"
#include "viewer/engine/font_search.h"

namespace engine {
namespace {

// A header file larger than this is not taken: dvips' and the packages' headers are some 100 KB.
constexpr uint64_t kMaxHeaderBytes = 16u << 20;

// PostScript text as a PostScript string.
void AppendString(std::string& out, std::string_view text) {
  out += '(';
  for (const char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  out += ')';
}

// A part run on its own (see lumora-run in the prologue).
void AppendRun(std::string& out, std::string_view text) {
  AppendString(out, text);
  out += " lumora-run\n";
}

// A header as dvips puts it into the prologue: as it is, on lines of its own.
void AppendVerbatim(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

std::string Fixed(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

// A header's contents: of the file beside the document, else through kpathsea; read once per process
// (the procedure sets of TeX Live do not change while it runs).
std::optional<std::string> HeaderFile(const std::string& name, const std::string& folder) {
  static std::mutex lock;
  static std::map<std::string, std::optional<std::string>> found;
  std::string path;
  if (!folder.empty() && name.find('/') == std::string::npos) {
    std::vector<uint8_t> bytes;
    if (io::ReadWholeFile(folder + "/" + name, bytes, nullptr, kMaxHeaderBytes))
      return std::string(bytes.begin(), bytes.end());
  }
  const std::lock_guard<std::mutex> hold(lock);
  const auto it = found.find(name);
  if (it != found.end()) return it->second;
  std::optional<std::string>& text = found[name];
  path = name.front() == '/' ? name : FindPostScriptHeader(name);
  std::vector<uint8_t> bytes;
  if (!path.empty() && io::ReadWholeFile(path, bytes, nullptr, kMaxHeaderBytes))
    text = std::string(bytes.begin(), bytes.end());
  return text;
}

// PostScript's tokens of a special, as far as pgf's transformations need them: names, numbers and the
// brackets of an array; what lies in a procedure's braces or a string is skipped.
std::vector<std::string_view> Tokens(std::string_view ps) {
  std::vector<std::string_view> out;
  size_t i = 0;
  int braces = 0;
  while (i < ps.size()) {
    const char c = ps[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      ++i;
    } else if (c == '%') {
      while (i < ps.size() && ps[i] != '\n' && ps[i] != '\r') ++i;
    } else if (c == '(') {
      int depth = 0;
      for (; i < ps.size(); ++i) {
        if (ps[i] == '\\') {
          ++i;
        } else if (ps[i] == '(') {
          ++depth;
        } else if (ps[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else if (c == '{') {
      ++braces;
      ++i;
    } else if (c == '}') {
      if (braces > 0) --braces;
      ++i;
    } else if (c == '[' || c == ']') {
      if (braces == 0) out.push_back(ps.substr(i, 1));
      ++i;
    } else {
      const size_t start = i;
      while (i < ps.size() && std::string_view(" \t\n\r\f%(){}[]<>/").find(ps[i]) == std::string_view::npos)
        ++i;
      if (i == start) ++i;  // a / or < alone
      if (braces == 0) out.push_back(ps.substr(start, i - start));
    }
  }
  return out;
}

std::optional<double> Number(std::string_view s) {
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The matrix p -> outer(inner(p)), as PostScript's concat makes it.
Affine Then(const Affine& inner, const Affine& outer) {
  Affine r;
  r.a = inner.a * outer.a + inner.b * outer.c;
  r.b = inner.a * outer.b + inner.b * outer.d;
  r.c = inner.c * outer.a + inner.d * outer.c;
  r.d = inner.c * outer.b + inner.d * outer.d;
  r.e = inner.e * outer.a + inner.f * outer.c + outer.e;
  r.f = inner.e * outer.b + inner.f * outer.d + outer.f;
  return r;
}

}  // namespace

std::string PostScriptPrologue(const std::vector<PostScriptHeader>& headers, const std::string& folder,
                               std::vector<std::string>& missing) {
  std::string out =
      "%!PS-Adobe-2.0\n"
      "userdict /lumora-run {cvx stopped {(" +
      std::string(kPostScriptErrorMark) +
      ") print $error /errorname get == flush} if} put\n"
      // The page is shown once, at the end of the program.
      "userdict /showpage {} put\n";
  for (const char* set : {"tex.pro", "special.pro", "color.pro"}) {
    const std::optional<std::string> text = HeaderFile(set, {});
    if (!text) {
      missing.push_back(set);
      continue;
    }
    AppendVerbatim(out, *text);
  }
  for (const PostScriptHeader& h : headers) {
    if (!h.file.empty()) {
      const std::optional<std::string> text = HeaderFile(h.file, folder);
      if (!text) {
        missing.push_back(h.file);
        continue;
      }
      AppendVerbatim(out, *text);
    }
  }
  for (const PostScriptHeader& h : headers) {
    if (h.file.empty()) {
      out += "TeXDict begin @defspecial\n";
      AppendVerbatim(out, h.text);
      out += "@fedspecial end\n";
    }
  }
  return out;
}

std::string PostScriptPageStart(int width, int height, double dpi, int mag, const Rgb* paper) {
  // @start takes the paper in dvips' units (65781.76 to the big point), the magnification and the
  // resolutions; bop then sets pixels from the paper's top-left corner, one inch in, as dvips' positions.
  const double w_bp = width * 72.0 / dpi, h_bp = height * 72.0 / dpi;
  std::string out = "TeXDict begin " + Fixed(w_bp * 65781.76) + " " + Fixed(h_bp * 65781.76) + " " +
                    std::to_string(mag) + " " + Fixed(dpi) + " " + Fixed(dpi) + " (lumora) @start end\n" +
                    "TeXDict begin 1 0 bop\n";
  if (paper) {
    out += "gsave " + Fixed(paper->r / 255.0) + " " + Fixed(paper->g / 255.0) + " " +
           Fixed(paper->b / 255.0) + " setrgbcolor clippath fill grestore\n";
  }
  return out;
}

void AppendPostScript(std::string& program, const Special& sp, int x, int y, double dpi) {
  // dvips' positions count from one inch in (tex.pro's @rigin).
  if (sp.at_point) program += Fixed(x - dpi) + " " + Fixed(y - dpi) + " a\n";
  if (sp.literal) {
    program += "@beginspecial @setspecial\n";
    AppendRun(program, sp.postscript);
    program += "@endspecial\n";
  } else {
    AppendRun(program, sp.postscript);
  }
}

void AppendColour(std::string& program, Rgb c) {
  program += Fixed(c.r / 255.0) + " " + Fixed(c.g / 255.0) + " " + Fixed(c.b / 255.0) + " setrgbcolor\n";
}

void AppendPageEnd(std::string& program) { program += "systemdict /showpage get exec\n"; }

std::vector<PlacedText::Step> PlacedText::Follow(std::string_view postscript, int x, int y,
                                                 double px_per_bp) {
  std::vector<Step> steps;
  const std::vector<std::string_view> t = Tokens(postscript);
  for (size_t i = 0; i < t.size(); ++i) {
    const std::string_view w = t[i];
    if (w == "PutBegin" && i >= 1 && t[i - 1] == "PutCoor") {
      // { X Y } PutCoor: a point in pstricks' units (TeX points, .996264 bp, y up) from the current point.
      static const std::regex put(R"(\{\s*(-?[0-9.]+)\s+(-?[0-9.]+)\s*\}\s*PutCoor\s+PutBegin)");
      std::cmatch m;
      if (!std::regex_search(postscript.data(), postscript.data() + postscript.size(), m, put)) continue;
      const std::optional<double> px = Number(m[1].str()), py = Number(m[2].str());
      if (!px || !py) continue;
      Step s;
      s.begin = true;
      s.dx = *px * 0.996264 * px_per_bp;
      s.dy = -*py * 0.996264 * px_per_bp;
      steps.push_back(s);
    } else if (w == "RotBegin") {
      const double a = rot_ * std::acos(-1.0) / 180;
      Step s;
      s.begin = true;
      s.m11 = s.m22 = std::cos(a);
      s.m21 = std::sin(a);
      s.m12 = -s.m21;
      s.dx = x - (s.m11 * x + s.m21 * y);
      s.dy = y - (s.m12 * x + s.m22 * y);
      steps.push_back(s);
    } else if (w == "PutEnd" || w == "RotEnd") {
      steps.push_back(Step{});
    } else if (w == "ps@rot" && i >= 1 && t[i - 1] == "/" && i + 2 < t.size() && t[i + 2] == "def") {
      if (const std::optional<double> a = Number(t[i + 1])) rot_ = *a;
    } else if (w == "pgfo") {
      open_ = true;
      x0_ = x;
      y0_ = y;
      m_ = Affine{};
      saved_.clear();
    } else if (!open_) {
      continue;
    } else if (w == "pgfc") {
      open_ = false;
    } else if (w == "save" || w == "gsave") {
      if (saved_.size() < 4096) saved_.push_back(m_);
    } else if (w == "restore" || w == "grestore") {
      if (!saved_.empty()) {
        m_ = saved_.back();
        saved_.pop_back();
      }
    } else if (w == "concat" && i >= 8 && t[i - 8] == "[" && t[i - 1] == "]") {
      Affine n;
      std::optional<double> v[6];
      for (int k = 0; k < 6; ++k) v[k] = Number(t[i - 7 + static_cast<size_t>(k)]);
      if (!v[0] || !v[1] || !v[2] || !v[3] || !v[4] || !v[5]) continue;
      n = Affine{*v[0], *v[1], *v[2], *v[3], *v[4], *v[5]};
      m_ = Then(n, m_);
    } else if (w == "pgfs") {
      // The text's pixels p go to P0 + L (p - P0) + t: L is the matrix with y down, t its translation in
      // pixels.
      Step s;
      s.begin = true;
      s.m11 = m_.a;
      s.m21 = -m_.c;
      s.m12 = -m_.b;
      s.m22 = m_.d;
      const double tx = m_.e * px_per_bp, ty = -m_.f * px_per_bp;
      s.dx = x0_ - s.m11 * x0_ - s.m21 * y0_ + tx;
      s.dy = y0_ - s.m12 * x0_ - s.m22 * y0_ + ty;
      steps.push_back(s);
    } else if (w == "pgfr") {
      steps.push_back(Step{});
    }
  }
  return steps;
}

}  // namespace engine
