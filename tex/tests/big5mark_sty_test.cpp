// big5mark.sty under the real LaTeX. Each document is written here in UTF-8, made Big5 by iconv(1),
// rewritten by the real scrivo and typeset by latex -8bit (twice where contents or references need
// it); dvitype lists the markers, and their specials' bytes are read from the DVI file at the offsets
// dvitype gives (it prints bytes above 127 as '?').
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "big5/trail_escape.h"
#include "dvi/testing/files.h"
#include "dvi/testing/run.h"

namespace {

using dvi::testing::Outcome;
using dvi::testing::Quote;
using dvi::testing::ReadText;
using dvi::testing::RunProgram;
using dvi::testing::RunShell;
using dvi::testing::TempDir;
using dvi::testing::WriteText;

// A Chinese character marker as dvitype lists it.
struct Marker {
  int page = 0;          // 1-based, in DVI order
  std::string font;      // the font of its M (cmbx10)
  int32_t size = 0;      // that font's at size
  int32_t h = 0, v = 0;  // where its M stands
  int32_t width = 0;     // the M and the move after it
  std::string bytes;     // the special's two bytes
};

// The Big5 bytes of `utf8` as iconv(1) makes them, in CP950 as big5tex does.
std::string Big5(const std::string& utf8) {
  const Outcome o = RunProgram({"iconv", "-f", "UTF-8", "-t", "CP950"}, utf8);
  EXPECT_EQ(o.status, 0) << o.err;
  return o.out;
}

// The specials that the Chinese characters of `utf8` give, one after another: each character's lead
// byte and its trail byte as Scrivo escapes it. ASCII is left out.
std::string Specials(const std::string& utf8) {
  const std::string b = Big5(utf8);
  std::string s;
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    const auto lead = static_cast<unsigned char>(b[i]);
    if (lead < 0x81) continue;
    s += b[i];
    s += static_cast<char>(big5::EscapeTrail(static_cast<unsigned char>(b[++i])));
  }
  return s;
}

// Every marker of the DVI file in order: a set_char of M, at most one horizontal move, then a special
// of exactly two bytes.
std::vector<Marker> ListMarkers(const std::string& dvi_path) {
  const Outcome o = RunProgram({"dvitype", "-output-level=4", dvi_path});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string dvi = ReadText(dvi_path);
  static const std::regex font_def(R"(^Font (\d+): (\S+?)(?: scaled \d+)?---loaded at size (\d+) DVI units)");
  static const std::regex command(R"(^(\d+): (\S+))");
  static const std::regex font_select(R"(fnt(?:num(\d+)|[1-4] (\d+)) current font is)");
  static const std::regex level(R"(^level \d+:\(h=(-?\d+),v=(-?\d+))");
  static const std::regex h_step(R"(h:=(-?\d+)[-+](\d+)=(-?\d+))");
  static const std::regex v_step(R"(v:=.*=(-?\d+),)");
  std::map<int, std::pair<std::string, int32_t>> fonts;
  std::vector<Marker> markers;
  Marker pending;                      // the letter M just set
  bool have_m = false, moved = false;  // whether there is one, and whether a move followed it
  int page = 0;
  int fontn = -1;
  int32_t v = 0;
  std::istringstream lines(o.out);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, font_def)) {
      fonts[std::stoi(m[1])] = {m[2], std::stoi(m[3])};
      continue;
    }
    if (std::regex_search(line, m, level)) {
      v = std::stoi(m[2]);
      continue;
    }
    if (!std::regex_search(line, m, command)) continue;
    const size_t offset = std::stoul(m[1]);
    const std::string op = m[2];
    if (line.find("beginning of page") != std::string::npos) {
      ++page;
      v = 0;
    }
    if (std::regex_search(line, m, font_select)) fontn = std::stoi(m[1].matched ? m[1] : m[2]);
    if (std::regex_search(line, m, v_step)) v = std::stoi(m[1]);
    std::smatch hm;
    const bool has_h = std::regex_search(line, hm, h_step);
    if (op == "setchar77" && has_h) {
      pending =
          Marker{page, fonts[fontn].first, fonts[fontn].second, std::stoi(hm[1]), v, std::stoi(hm[2]), ""};
      have_m = true;
      moved = false;
    } else if (have_m && !moved && has_h && std::regex_match(op, std::regex("(right|w|x)[0-4]"))) {
      pending.width += std::stoi(hm[3]) - std::stoi(hm[1]);
      moved = true;
    } else if (have_m && op == "xxx") {
      if (offset + 3 < dvi.size() && static_cast<unsigned char>(dvi[offset]) == 239 && dvi[offset + 1] == 2) {
        pending.bytes = dvi.substr(offset + 2, 2);
        markers.push_back(pending);
      }
      have_m = false;
    } else {
      have_m = false;
    }
  }
  return markers;
}

// The markers of `page` in `font` whose specials spell `specials` one after another; empty when there
// is no such run.
std::vector<Marker> FindRun(const std::vector<Marker>& all, int page, const std::string& font,
                            const std::string& specials) {
  std::vector<Marker> ms;
  std::string spelled;
  for (const Marker& mk : all) {
    if (mk.page == page && mk.font == font) {
      ms.push_back(mk);
      spelled += mk.bytes;
    }
  }
  for (size_t at = spelled.find(specials); at != std::string::npos; at = spelled.find(specials, at + 1)) {
    if (at % 2 == 0) {
      return std::vector<Marker>(ms.begin() + at / 2, ms.begin() + (at + specials.size()) / 2);
    }
  }
  return {};
}

struct Typeset {
  Outcome last;  // the last TeX run
  std::string log;
  std::vector<Marker> markers;
};

// Writes `utf8` as NAME-utf8.tex in `dir`, makes it Big5 with iconv, rewrites it with scrivo into
// NAME.tex and runs `engine` (latex or tex) on it `runs` times, with the project's macros on the path.
Typeset TypesetDocument(const TempDir& dir, const std::string& name, const std::string& utf8,
                        const std::string& engine, int runs = 1) {
  WriteText(dir.File(name + "-big5.tex"), Big5(utf8));
  const Outcome s =
      RunProgram({BIG5_BIN_DIR "/scrivo", dir.File(name + "-big5.tex"), dir.File(name + ".tex")});
  EXPECT_EQ(s.status, 0) << s.out << s.err;
  Typeset t;
  for (int i = 0; i < runs; ++i) {
    t.last = RunShell("cd " + Quote(dir.path()) + " && TEXINPUTS=" + Quote(BIG5_SOURCE_DIR "/tex") + ": " +
                      engine + " -8bit -interaction=nonstopmode " + name + ".tex");
  }
  t.log = ReadText(dir.File(name + ".log"));
  t.markers = ListMarkers(dir.File(name + ".dvi"));
  return t;
}

// The TeX errors and the warnings that a settled LaTeX run does not give.
std::string Complaints(const std::string& log) {
  std::string found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("!") || line.find("undefined") != std::string::npos ||
        line.find("Rerun") != std::string::npos) {
      found += line + "\n";
    }
  }
  return found;
}

// The font's quad (1em) at `size`, from its TFM file as tftopl reads it.
double Quad(const std::string& font, int32_t size) {
  const Outcome o = RunShell("tftopl \"$(kpsewhich " + font + ".tfm)\"");
  std::smatch m;
  static const std::regex quad(R"(\(QUAD R (-?[0-9.]+)\))");
  EXPECT_TRUE(std::regex_search(o.out, m, quad)) << font << o.err;
  return std::stod(m[1]) * size;
}

// One document with a Chinese section title, contents, a list of figures, a caption, a footnote, a
// Chinese \thesection and label key, and running heads. Each title has a trail byte that is a letter
// (前 AB65, 大 A46A) or a byte that LaTeX gives an upper-case code (類 C3FE), which \MakeUppercase
// would change in the heads.
TEST(Big5markSty, MovingArguments) {
  // Running heads upper-cased by today's \MakeUppercase, and the way LaTeX did it before 2022 (and
  // classes still do): expand the text, then TeX's \uppercase, which changes every character token.
  const char* heads[] = {
      "",
      "\\makeatletter\n"
      "\\DeclareRobustCommand\\OldUppercase[1]{{\\protected@edef\\reserved@a{\\uppercase{#1}}\\reserved@a}}\n"
      "\\renewcommand\\sectionmark[1]{\\markright{\\OldUppercase{\\thesection\\quad #1}}}\n"
      "\\makeatother\n",
  };
  for (const char* head : heads) {
    SCOPED_TRACE(head);
    TempDir dir("big5mark-sty");
    const Typeset t = TypesetDocument(dir, "report", R"(\documentclass{article}
\usepackage{big5mark}
\pagestyle{headings}
\renewcommand\thesection{第\arabic{section}節}
)" + std::string(head) + R"(\begin{document}
\tableofcontents
\listoffigures
\newpage
\section{前言大類}\label{緒論}
本文許功。見\ref{緒論}的圖\ref{fig}。\footnote{註腳英北}
\begin{figure}[h]\caption{圖說州弓年}\label{fig}\end{figure}
\newpage
第二頁
\end{document}
)",
                                      "latex", 2);
    ASSERT_EQ(t.last.status, 0) << t.last.out;
    EXPECT_EQ(Complaints(t.log), "");

    struct Case {
      const char* where;
      int page;
      const char* font;
      const char* text;
    } cases[] = {
        {"contents: the section", 1, "cmbx10", "第節前言大類"},
        {"list of figures", 1, "cmr10", "圖說州弓年"},
        {"section title", 2, "cmbx12", "第節前言大類"},
        {"body", 2, "cmr10", "本文許功。"},
        {"\\ref to a Chinese key, Chinese \\thesection", 2, "cmr10", "見第節的圖"},
        {"caption", 2, "cmr10", "圖說州弓年"},
        {"footnote", 2, "cmr8", "註腳英北"},
        {"running head", 2, "cmsl10", "第節前言大類"},
        {"running head on the next page", 3, "cmsl10", "第節前言大類"},
        {"next page", 3, "cmr10", "第二頁"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.where);
      EXPECT_FALSE(FindRun(t.markers, c.page, c.font, Specials(c.text)).empty());
    }
  }
}

// M and move give 1em of the current font, whatever its size, and bold and italic text set its M (and
// so the Chinese face) in the bold or italic font.
TEST(Big5markSty, SizesAndFaces) {
  TempDir dir("big5mark-sty");
  const Typeset t = TypesetDocument(dir, "sizes", R"(\documentclass{article}
\usepackage{big5mark}
\begin{document}
中文{\large 大字}{\small 小字}{\footnotesize 註腳}{\Huge 山川}\textbf{粗體}\emph{斜體}{\bfseries 粗字}{\itshape 斜字}
\end{document}
)",
                                    "latex");
  ASSERT_EQ(t.last.status, 0) << t.last.out;
  EXPECT_EQ(Complaints(t.log), "");
  struct Case {
    const char* text;
    const char* font;
  } cases[] = {
      {"中文", "cmr10"},  {"大字", "cmr12"},  {"小字", "cmr9"},   {"註腳", "cmr8"},   {"山川", "cmr17"},
      {"粗體", "cmbx10"}, {"斜體", "cmti10"}, {"粗字", "cmbx10"}, {"斜字", "cmti10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<Marker> run = FindRun(t.markers, 1, c.font, Specials(c.text));
    ASSERT_EQ(run.size(), 2u);
    for (const Marker& mk : run) EXPECT_NEAR(mk.width, Quad(mk.font, mk.size), 2.0);
  }
}

// Trail bytes that TeX treats specially reach the special as Scrivo's digits, and the characters
// around them are not disturbed.
TEST(Big5markSty, TexSpecialTrailBytes) {
  TempDir dir("big5mark-sty");
  const Typeset t = TypesetDocument(dir, "trails", R"(\documentclass{article}
\usepackage{big5mark}
\begin{document}
甲功許乙英丙北丁州戊弓己年庚
\end{document}
)",
                                    "latex");
  ASSERT_EQ(t.last.status, 0) << t.last.out;
  EXPECT_EQ(Complaints(t.log), "");
  // 功 A5 5C and 許 B3 5C (backslash), 英 AD 5E (^), 北 A5 5F (_), 州 A6 7B ({), 弓 A4 7D (}), 年 A6 7E (~).
  std::string specials;
  for (const Marker& mk : t.markers) specials += mk.bytes;
  EXPECT_EQ(specials, Specials("甲") +
                          "\xA5"
                          "6"
                          "\xB3"
                          "6" +
                          Specials("乙") +
                          "\xAD"
                          "7" +
                          Specials("丙") +
                          "\xA5"
                          "8" +
                          Specials("丁") +
                          "\xA6"
                          "1" +
                          Specials("戊") +
                          "\xA4"
                          "2" +
                          Specials("己") +
                          "\xA6"
                          "3" +
                          Specials("庚"));
}

// \a takes its bytes by their codes, so the document's input encoding does not matter.
TEST(Big5markSty, InputEncodings) {
  const char* preambles[] = {
      "\\documentclass{article}",
      "\\UseRawInputEncoding\n\\documentclass{article}",
      "\\documentclass{article}\n\\usepackage[utf8]{inputenc}",
      "\\documentclass{article}\n\\usepackage[latin1]{inputenc}",
      "\\documentclass{article}\n\\usepackage[T1]{fontenc}",
  };
  for (const char* preamble : preambles) {
    SCOPED_TRACE(preamble);
    TempDir dir("big5mark-sty");
    const Typeset t = TypesetDocument(dir, "enc", std::string(preamble) + R"(
\usepackage{big5mark}
\begin{document}
\section{前言}
中文許功，「大」。
\end{document}
)",
                                      "latex");
    ASSERT_EQ(t.last.status, 0) << t.last.out;
    EXPECT_EQ(Complaints(t.log), "");
    std::string specials;
    for (const Marker& mk : t.markers) specials += mk.bytes;
    EXPECT_EQ(specials, Specials("前言中文許功，「大」。"));
  }
}

// LaTeX 2.09's \documentstyle, with the package as a style option.
TEST(Big5markSty, LaTeX209) {
  TempDir dir("big5mark-sty");
  const Typeset t = TypesetDocument(dir, "old", R"(\documentstyle[big5mark]{article}
\begin{document}
\section{前言}
中文，許功。{\bf 粗體}{\em 斜體}
\end{document}
)",
                                    "latex");
  ASSERT_EQ(t.last.status, 0) << t.last.out;
  EXPECT_EQ(Complaints(t.log), "");
  EXPECT_FALSE(FindRun(t.markers, 1, "cmbx12", Specials("前言")).empty());
  EXPECT_FALSE(FindRun(t.markers, 1, "cmr10", Specials("中文，許功。")).empty());
  EXPECT_FALSE(FindRun(t.markers, 1, "cmbx10", Specials("粗體")).empty());
  EXPECT_FALSE(FindRun(t.markers, 1, "cmti10", Specials("斜體")).empty());
}

// A paragraph of Chinese breaks into the same lines, with every character at the same place, under
// LaTeX as under plain TeX at the same measure, and its lines are justified to the measure. Closing
// punctuation never starts a line and opening punctuation never ends one.
TEST(Big5markSty, LinesAsUnderPlainTeX) {
  const std::string text =
      "天地玄黃，宇宙洪荒。日月盈昃，辰宿列張。寒來暑往，秋收冬藏。閏餘成歲，律呂調陽。「雲騰致雨，露結為霜。"
      "」"
      "金生麗水，玉出崑岡。劍號巨闕，珠稱夜光。果珍李柰，菜重芥薑。海鹹河淡，鱗潛羽翔。龍師火帝，鳥官人皇。"
      "始制文字，乃服衣裳。推位讓國，有虞陶唐。弔民伐罪，周發殷湯。坐朝問道，垂拱平章。愛育黎首，臣伏戎羌。";
  TempDir dir("big5mark-sty");
  const Typeset latex = TypesetDocument(dir, "para-latex", R"(\documentclass{article}
\usepackage{big5mark}
\setlength\textwidth{300pt}
\setlength\parindent{0pt}
\pagestyle{empty}
\begin{document}
)" + text + "\n\\end{document}\n",
                                        "latex");
  const Typeset plain = TypesetDocument(
      dir, "para-plain",
      "\\input big5mark\n\\hsize=300pt \\parindent=0pt \\nopagenumbers\n" + text + "\n\\bye\n", "tex");
  ASSERT_EQ(latex.last.status, 0) << latex.last.out;
  ASSERT_EQ(plain.last.status, 0) << plain.last.out;

  // Each line as its markers' places from the line's left edge, and their bytes.
  struct Line {
    std::vector<std::pair<int32_t, std::string>> chars;
    int32_t right = 0;  // where the line's last character ends
    bool operator==(const Line&) const = default;
  };
  auto lines_of = [](const std::vector<Marker>& ms) {
    std::vector<Line> lines;
    if (ms.empty()) return lines;
    const int32_t left = ms.front().h;
    int32_t v = ms.front().v - 1;
    for (const Marker& mk : ms) {
      if (mk.v != v) lines.emplace_back();
      v = mk.v;
      lines.back().chars.emplace_back(mk.h - left, mk.bytes);
      lines.back().right = mk.h - left + mk.width;
    }
    return lines;
  };
  const std::vector<Line> got = lines_of(latex.markers), want = lines_of(plain.markers);
  EXPECT_EQ(latex.markers.size(), Specials(text).size() / 2);
  ASSERT_GE(want.size(), 4u);
  EXPECT_TRUE(got == want);

  // Whether the two bytes are one of the characters of `specials`.
  auto among = [](const std::string& specials, const std::string& pair) {
    for (size_t i = 0; i + 1 < specials.size(); i += 2) {
      if (specials.compare(i, 2, pair) == 0) return true;
    }
    return false;
  };
  const std::string closing = Specials("，。」"), opening = Specials("「");
  const int32_t measure = 300 * 65536;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    if (i + 1 < got.size()) {
      EXPECT_NEAR(got[i].right, measure, 2);
    }
    EXPECT_FALSE(among(closing, got[i].chars.front().second)) << "a line starts with closing punctuation";
    if (i + 1 < got.size()) {
      EXPECT_FALSE(among(opening, got[i].chars.back().second)) << "a line ends with opening punctuation";
    }
  }
}

// Source line ends inside Chinese text, under plain TeX and LaTeX: between two Chinese characters (also
// after opening and before closing punctuation) they make no glue; between Chinese and a Latin word
// they stay a space. Each box is compared with the same text on one line, its spaces written as
// control spaces, which no macro looks at.
TEST(Big5markSty, LineEndsBetweenChineseCharacters) {
  const std::string broken = "\\hbox{一二三\n四五 word 六七\nword\n八九\n十\n，「\n字」}";
  const std::string joined = "\\hbox{一二三四五\\ word\\ 六七\\ word\\ 八九十，「字」}";
  TempDir dir("big5mark-lineends");
  const Typeset plain =
      TypesetDocument(dir, "ends-plain",
                      "\\input big5mark\n\\nopagenumbers\n" + broken + "\n\n" + joined + "\n\\bye\n", "tex");
  const Typeset latex = TypesetDocument(dir, "ends-latex", R"(\documentclass{article}
\usepackage{big5mark}
\pagestyle{empty}
\setlength\parindent{0pt}
\begin{document}
)" + broken + "\n\n" + joined + "\n\\end{document}\n",
                                        "latex");
  for (const Typeset* t : {&plain, &latex}) {
    SCOPED_TRACE(t == &plain ? "plain TeX" : "LaTeX");
    ASSERT_EQ(t->last.status, 0) << t->last.out;
    const size_t n = Specials("一二三四五六七八九十，「字」").size() / 2;
    ASSERT_EQ(t->markers.size(), 2 * n);
    // The two boxes, each from its left edge.
    for (size_t i = 0; i < n; ++i) {
      const Marker &b = t->markers[i], &j = t->markers[n + i];
      EXPECT_EQ(b.bytes, j.bytes);
      EXPECT_EQ(b.h - t->markers[0].h, j.h - t->markers[n].h) << "character " << i;
    }
    // 三 and 四 touch; between 五 and 六 stands a word with its two spaces.
    const Marker &three = t->markers[2], &four = t->markers[3], &five = t->markers[4], &six = t->markers[5];
    EXPECT_EQ(four.h, three.h + three.width);
    EXPECT_GT(six.h - (five.h + five.width), 3 * five.width / 2);
  }
}

}  // namespace
