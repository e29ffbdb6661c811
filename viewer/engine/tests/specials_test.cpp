// Reading the specials of today's LaTeX drivers. The named colours are judged by LaTeX's own table of
// them (dvipsnam.def) through Ghostscript's CMYK-to-RGB conversion, the rest by tables of the drivers'
// bytes.
#include "viewer/engine/specials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

#include "dvi/testing/run.h"
#include "viewer/engine/postscript.h"

namespace engine {
namespace {

// A leading # is dropped from a target inside the document, and url marks a target that is an
// address of its own. Malformed forms of known specials, such as "rgb 1 0" with a number missing
// or papersize=a4, fall to kOther instead of being half read. The same rotation text is kRotate
// after ps: but kPostScript after ps::, so the prefix matters as much as the code.
TEST(ParseSpecial, KindsOfTheDriversSpecials) {
  struct Row {
    const char* bytes;
    SpecialKind kind;
    std::string text = "";
    bool url = false;
  } rows[] = {
      {"color push rgb 1 0 0", SpecialKind::kColourPush},
      {"color push  ForestGreen", SpecialKind::kColourPush},
      {"color pop", SpecialKind::kColourPop},
      {"color gray 0.5", SpecialKind::kColourSet},
      {"color push NoSuchColour", SpecialKind::kOther},
      {"color push rgb 1 0", SpecialKind::kOther},
      {"background cmyk 0 0 0.3 0", SpecialKind::kBackground},
      {"papersize=614.295pt,794.96999pt", SpecialKind::kPaperSize},
      {"papersize=a4", SpecialKind::kOther},
      {"PSfile=\"fig.eps\" llx=10 lly=20 urx=110 ury=70 rwi=1133 ", SpecialKind::kFigure},
      {"psfile=fig.eps hscale=50 vscale=50", SpecialKind::kFigure},
      {"html:<a href=\"#section.2\">", SpecialKind::kLinkStart, "section.2"},
      {"html:<a href=\"http://Example.org/A\">", SpecialKind::kLinkStart, "http://Example.org/A", true},
      {"html:<a name=\"page.1\">", SpecialKind::kAnchor, "page.1"},
      {"html:</a>", SpecialKind::kLinkEnd},
      {"ps:SDict begin H.S end", SpecialKind::kPdfLinkStart},
      {"ps:SDict begin H.R end", SpecialKind::kPdfLinkCorner},
      {"ps:SDict begin 12 H.A end", SpecialKind::kPdfLinkCorner},
      {"ps:SDict begin [/Color [1 0 0]/H /I/Border [0 0 1]BorderArrayPatch/Subtype /Link/Dest (section.2) "
       "cvn "
       "H.B /ANN pdfmark end",
       SpecialKind::kPdfLink, "section.2"},
      {"ps:SDict begin [/H /I/Border [0 0 1]BorderArrayPatch/Color [0 1 1]/Action <</Subtype/URI/URI(http://"
       "example.org/x)>>/Subtype /Link H.B /ANN pdfmark end",
       SpecialKind::kPdfLink, "http://example.org/x", true},
      {"ps:SDict begin [/View [/XYZ H.V]/Dest (page.1) cvn /DEST pdfmark end", SpecialKind::kPdfDest,
       "page.1"},
      {"ps:SDict begin [/Count -0/Dest (section.1) cvn/Title (First) /OUT pdfmark end",
       SpecialKind::kNoDrawing},
      {"ps:SDict begin /product where{pop product(Distiller)search{pop pop pop}if}if end",
       SpecialKind::kNoDrawing},
      {"! /landplus90 true store", SpecialKind::kNoDrawing},
      {"header=l3backend-dvips.pro", SpecialKind::kNoDrawing},
      {"ps: 0 0 moveto", SpecialKind::kPostScript},
      {"ps: gsave currentpoint currentpoint translate 90 neg rotate neg exch neg exch translate",
       SpecialKind::kRotate},
      {"ps: currentpoint grestore moveto", SpecialKind::kRestore},
      {"ps: currentpoint currentpoint translate 2 0.5 scale neg exch neg exch translate",
       SpecialKind::kScale},
      {"ps: currentpoint currentpoint translate 1 2 div 1 0.5 div scale neg exch neg exch translate",
       SpecialKind::kScale},
      {"ps:: gsave currentpoint currentpoint translate 90 neg rotate neg exch neg exch translate",
       SpecialKind::kPostScript},
      {"\" 0 0 moveto 10 10 lineto stroke", SpecialKind::kPostScript},
      {"ps:SDict begin 1 0 0 setrgbcolor end", SpecialKind::kPostScript},
      {"src:12 file.tex", SpecialKind::kSource},
      {"em:line 1,2", SpecialKind::kOther},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    const Special s = ParseSpecial(row.bytes);
    EXPECT_EQ(s.kind, row.kind);
    EXPECT_EQ(s.text, row.text);
    EXPECT_EQ(s.url, row.url);
  }
}

// The PostScript a special puts into the page, as dvips puts it: where the current point is moved
// first, and where it runs in a figure's coordinates; and the headers.
TEST(ParseSpecial, PostScriptAsDvipsPutsIt) {
  // A plain ps:: leaves at_point false, while ps::[begin] and ps::[end] set it and lose their tag.
  // literal marks the form that opens with a double quote, the one that runs in a figure's
  // coordinates. The text after the prefix is kept exactly, leading space included, and kRotate
  // and kRestore carry theirs too.
  struct Row {
    const char* bytes;
    SpecialKind kind;
    std::string postscript;
    bool at_point, literal;
  } rows[] = {
      {"ps: 0 0 moveto", SpecialKind::kPostScript, " 0 0 moveto", true, false},
      {"ps:: pgfo", SpecialKind::kPostScript, " pgfo", false, false},
      {"ps::[begin] 1 setgray", SpecialKind::kPostScript, " 1 setgray", true, false},
      {"ps::[end]", SpecialKind::kPostScript, "", true, false},
      {"\" 0 0 moveto 10 10 lineto stroke", SpecialKind::kPostScript, " 0 0 moveto 10 10 lineto stroke", true,
       true},
      {"ps:SDict begin 1 0 0 setrgbcolor end", SpecialKind::kPostScript, "SDict begin 1 0 0 setrgbcolor end",
       true, false},
      {"ps: gsave currentpoint currentpoint translate 90 neg rotate neg exch neg exch translate",
       SpecialKind::kRotate,
       " gsave currentpoint currentpoint translate 90 neg rotate neg exch neg exch translate", true, false},
      {"ps: currentpoint grestore moveto", SpecialKind::kRestore, " currentpoint grestore moveto", true,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    const Special s = ParseSpecial(row.bytes);
    EXPECT_EQ(s.kind, row.kind);
    EXPECT_EQ(s.postscript, row.postscript);
    EXPECT_EQ(s.at_point, row.at_point);
    EXPECT_EQ(s.literal, row.literal);
  }
  // A header is either a file name after header= or PostScript text after an exclamation mark,
  // which leaves file empty. A header= without a name gives no result at all.
  EXPECT_EQ(ParseHeader("header=pstricks.pro")->file, "pstricks.pro");
  EXPECT_EQ(ParseHeader("! /pgfsc{}def")->text, " /pgfsc{}def");
  EXPECT_TRUE(ParseHeader("! x")->file.empty());
  EXPECT_FALSE(ParseHeader("header="));
  EXPECT_FALSE(ParseHeader("ps: 0 0 moveto"));
}

// Where a TikZ node's and a pstricks \rput's text goes: the device pixel that the text's point at the
// picture's origin (100, 200) maps to, at 300 dpi (300/72 pixels to the big point).
TEST(PlacedText, TextGoesWhereThePostScriptPutsIt) {
  // PostScript's y runs upwards, the pixels' downwards. 72 big points are 300 pixels here, so the
  // first row's "72 -36" moves (100, 200) to (100 + 300, 200 + 150) = (400, 350), and 72 upwards
  // in the second row gives 200 - 300 = -100. PutCoor's numbers are TeX points, and 72.27 of those
  // are the same 300 pixels. A quarter turn counterclockwise sends the pixel on the right, (101,
  // 200), to the one above, (100, 199).
  struct Row {
    const char* what;
    std::vector<std::string> specials;  // each at pixel (100, 200)
    double x, y;                        // where (100, 200) is drawn inside the last beginning
    double ux, uy;                      // and where (101, 200) is, for the turn
    // When this is 0 no placement is in force, and the four numbers above are not compared.
    int depth;                          // beginnings not yet ended
  } rows[] = {
      {"pgf's node moved",
       {" pgfo", " save", " [1.0 0.0 0.0 1.0 72 -36 ] concat", " pgfs"},
       400,
       350,
       401,
       350,
       1},
      {"the picture's own shift before the node's",
       {" pgfo", " save [1 0 0 1 72 0] concat", " save", " [1 0 0 1 0 72 ] concat", " pgfs"},
       400,
       -100,
       401,
       -100,
       1},
      {"a restore takes the shift back",
       {" pgfo", " save [1 0 0 1 72 0] concat restore", " pgfs"},
       100,
       200,
       101,
       200,
       1},
      {"turned a quarter counterclockwise",
       {" pgfo", " [0 1 -1 0 0 0] concat", " pgfs"},
       100,
       200,
       100,
       199,
       1},
      {"no picture, no text placed", {" pgfs"}, 100, 200, 101, 200, 0},
      {"pgfr ends it", {" pgfo", " [1 0 0 1 72 0] concat pgfs", " pgfr"}, 100, 200, 101, 200, 0},
      {"pstricks' \\rput", {"tx@Dict begin { 72.27 0 } PutCoor PutBegin  end"}, 400, 200, 401, 200, 1},
      {"pstricks' turn",
       {"tx@Dict begin  gsave STV CP T /ps@rot 90. def grestore  end",
        "tx@Dict begin ( ps@rot ) /strAngle ED strAngle length 0 eq { 0 }{  ps@rot  } ifelse  RotBegin  end"},
       100,
       200,
       100,
       199,
       1},
      {"and its end",
       {"tx@Dict begin { 72.27 0 } PutCoor PutBegin  end", "tx@Dict begin  PutEnd  end"},
       100,
       200,
       101,
       200,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // One object follows a whole row, because it has to remember the matrix between specials and,
    // for pstricks, the angle that one special stores in ps@rot and the next one uses. A new one
    // for each row keeps a row from starting inside the previous row's picture.
    PlacedText placed;
    // The beginnings still in force, newest last. An end takes off the newest, and an end with
    // nothing open is passed over.
    std::vector<PlacedText::Step> open;
    for (const std::string& ps : row.specials) {
      for (const PlacedText::Step& step : placed.Follow(ps, 100, 200, 300.0 / 72)) {
        if (step.begin) {
          open.push_back(step);
        } else if (!open.empty()) {
          open.pop_back();
        }
      }
    }
    ASSERT_EQ(static_cast<int>(open.size()), row.depth);
    if (open.empty()) continue;
    const PlacedText::Step& m = open.back();
    // m11 and m21 make the new x, m12 and m22 the new y. For the quarter turn about (100, 200),
    // m11 is 0, m12 is -1, m21 is 1, m22 is 0, dx is -100 and dy is 300, so (101, 200) goes to
    // (200 - 100, -101 + 300) = (100, 199).
    const auto map = [&](double x, double y) {
      return std::pair<double, double>{m.m11 * x + m.m21 * y + m.dx, m.m12 * x + m.m22 * y + m.dy};
    };
    EXPECT_NEAR(map(100, 200).first, row.x, 1e-4);
    EXPECT_NEAR(map(100, 200).second, row.y, 1e-4);
    // One point would show a shift but not a turn; its right-hand neighbour shows the direction
    // and the scale.
    EXPECT_NEAR(map(101, 200).first, row.ux, 1e-4);
    EXPECT_NEAR(map(101, 200).second, row.uy, 1e-4);
  }
}

// The box gives the side that is not asked for: rwi=1133 is 113.3 wide, and a box of 100 by 50
// makes the height 113.3 * 50 / 100 = 56.65. With rhi alone the width follows in the same way,
// 56.6 * 100 / 50 = 113.2. With both, each is taken as it stands and the box's shape is not kept,
// hence 30 by 40.
TEST(ParseSpecial, FigureKeysAndSize) {
  struct Row {
    const char* bytes;
    const char* file;
    double width_bp, height_bp;
  } rows[] = {
      // graphicx: the wanted width in tenths of a big point, the height from the box.
      {"PSfile=\"fig.eps\" llx=10 lly=20 urx=110 ury=70 rwi=1133 ", "fig.eps", 113.3, 56.65},
      {"PSfile=\"a b.png\" llx=0 lly=0 urx=100 ury=50 rhi=566 ", "a b.png", 113.2, 56.6},
      {"PSfile=fig.eps llx=0 lly=0 urx=100 ury=50 rwi=300 rhi=400", "fig.eps", 30, 40},
      // epsf: the box scaled in per cent.
      {"psfile=fig.eps llx=0 lly=0 urx=100 ury=50 hscale=50 vscale=200", "fig.eps", 50, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    const Special s = ParseSpecial(row.bytes);
    ASSERT_EQ(s.kind, SpecialKind::kFigure);
    // The quotes are not part of the name; they let it hold a space.
    EXPECT_EQ(s.figure.file, row.file);
    double w = 0, h = 0;
    ASSERT_TRUE(FigureSize(s.figure, w, h));
    EXPECT_NEAR(w, row.width_bp, 1e-9);
    EXPECT_NEAR(h, row.height_bp, 1e-9);
  }
  double w = 0, h = 0;
  EXPECT_FALSE(FigureSize(ParseSpecial("PSfile=fig.eps").figure, w, h));  // no box, no size
}

// The angle is the number as written before neg, so "-30 neg rotate" gives -30. A scale factor may
// be a quotient, which is worked out: "1 2 div" is 0.5 and "1 0.5 div" is 2. What a special does
// not mention stays neutral, angle 0 and scales 1.
TEST(ParseSpecial, GraphicxRotationsAndScalings) {
  struct Row {
    const char* bytes;
    double angle, sx, sy;
  } rows[] = {
      {"ps: gsave currentpoint currentpoint translate -30 neg rotate neg exch neg exch translate", -30, 1, 1},
      {"ps: gsave currentpoint currentpoint translate 12.5 neg rotate neg exch neg exch translate", 12.5, 1,
       1},
      {"ps: currentpoint currentpoint translate 2 0.5 scale neg exch neg exch translate", 0, 2, 0.5},
      {"ps: currentpoint currentpoint translate 1 2 div 1 0.5 div scale neg exch neg exch translate", 0, 0.5,
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    const Special s = ParseSpecial(row.bytes);
    EXPECT_DOUBLE_EQ(s.angle, row.angle);
    EXPECT_DOUBLE_EQ(s.sx, row.sx);
    EXPECT_DOUBLE_EQ(s.sy, row.sy);
  }
}

// Sizes come out in inches, with 72.27 pt or 72 bp to the inch, so 614.295pt / 72.27 = 8.5. truept
// counts like pt, and a space after the comma is allowed.
TEST(ParseSpecial, PaperDimensions) {
  struct Row {
    const char* bytes;
    double width_in, height_in;
  } rows[] = {
      {"papersize=614.295pt,794.96999pt", 8.5, 11.0},
      {"papersize=210mm,297mm", 210 / 25.4, 297 / 25.4},
      {"papersize=11in,8.5in", 11, 8.5},
      {"papersize=21cm, 29.7cm", 21 / 2.54, 29.7 / 2.54},
      {"papersize=595bp,842bp", 595 / 72.0, 842 / 72.0},
      {"papersize=597.50787truept,421.10078truept", 597.50787 / 72.27, 421.10078 / 72.27},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    const Special s = ParseSpecial(row.bytes);
    ASSERT_EQ(s.kind, SpecialKind::kPaperSize);
    EXPECT_NEAR(s.width_in, row.width_in, 1e-4);
    EXPECT_NEAR(s.height_in, row.height_in, 1e-4);
  }
}

TEST(ParseColour, ModelsAsDvipsTakesThem) {
  struct Row {
    const char* words;
    Rgb rgb;
  } rows[] = {
      {"rgb 1 0 0", {255, 0, 0}},
      {"rgb 0 0.5 1", {0, 128, 255}},
      {"gray 0", {0, 0, 0}},
      {"gray 0.5", {128, 128, 128}},
      {"cmyk 0 0 1 0", {255, 255, 0}},
      {"cmyk 0 0 1 0.5", {128, 128, 0}},
      {"cmyk 0.5 0.5 0.5 0.6", {0, 0, 0}},
      {"hsb 0 1 1", {255, 0, 0}},
      {"hsb 0.5 1 1", {0, 255, 255}},
      {"Black", {0, 0, 0}},
      {"White", {255, 255, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words);
    const std::optional<Rgb> c = ParseColour(row.words);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, row.rgb);
  }
  // Too many numbers are refused as well as too few, and an unknown name gives no colour rather
  // than black.
  for (const char* bad : {"", "rgb", "rgb 1 0", "cmyk 1 0 0", "gray x", "Chartreuse", "rgb 1 0 0 0"}) {
    EXPECT_FALSE(ParseColour(bad)) << bad;
  }
}

// Every colour of xcolor's dvipsnames, as LaTeX's dvipsnam.def defines it in CMYK and Ghostscript turns
// it into RGB.
TEST(ParseColour, NamedColoursAreDvipsnamDefs) {
  dvi::testing::Outcome found = dvi::testing::RunProgram({"kpsewhich", "dvipsnam.def"});
  ASSERT_EQ(found.status, 0);
  // Takes off the newline that ends kpsewhich's output, or cat would be given a name that does not
  // exist.
  found.out.erase(found.out.find_last_not_of('\n') + 1);
  const dvi::testing::Outcome read = dvi::testing::RunProgram({"cat", found.out});
  ASSERT_EQ(read.status, 0);
  const std::string& def = read.out;
  const std::regex line(R"(\\DefineNamedColor\{named\}\{(\w+)\}\s*\{cmyk\}\{([^}]*)\})");
  std::vector<std::string> names;
  std::string program;
  // names and program grow together, one PostScript line for each name, so the n-th three numbers
  // of the output belong to the n-th name. The commas become blanks because PostScript separates
  // numbers by white space.
  for (auto it = std::sregex_iterator(def.begin(), def.end(), line); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
    std::string cmyk = (*it)[2];
    std::replace(cmyk.begin(), cmyk.end(), ',', ' ');
    // currentrgbcolor leaves three numbers on the stack; each turn of the loop takes the top one,
    // scales it to 0 to 255, rounds it and prints it on its own line.
    program += cmyk + " setcmykcolor currentrgbcolor 3 {255 mul round cvi =} repeat\n";
  }
  // Guards against a pattern that no longer matches the file, which would leave the last loop with
  // nothing to compare and the test passing.
  ASSERT_GT(names.size(), 60u);
  // -q keeps the start-up banner out of the output, which is read below as bare numbers; the lone
  // - makes gs read the program from its standard input.
  const dvi::testing::Outcome gs =
      dvi::testing::RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNODISPLAY", "-"}, program);
  ASSERT_EQ(gs.status, 0) << gs.err;
  std::istringstream in(gs.out);
  for (const std::string& name : names) {
    // Ghostscript's = prints the stack's top: blue, green, red.
    int b = 0, g = 0, r = 0;
    // An output that ends early stops the test here, with the first colour that lacks its three
    // numbers.
    ASSERT_TRUE(in >> b >> g >> r) << name;
    const std::optional<Rgb> c = ParseColour(name);
    ASSERT_TRUE(c) << name;
    // A difference of one is allowed, since the two sides may round a value such as 127.5
    // differently.
    EXPECT_NEAR(c->r, r, 1) << name;
    EXPECT_NEAR(c->g, g, 1) << name;
    EXPECT_NEAR(c->b, b, 1) << name;
  }
}

}  // namespace
}  // namespace engine
