// The specials of today's LaTeX drivers in lumora-render's pages, judged by TeX Live's own drivers on
// documents typeset by latex: the paper size against dvips's, colour and figures against dvipng's
// picture of the same page at 300 dpi (colour by hue, block by block), and what is left undrawn said
// once per kind and page.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cmath>
#include <regex>
#include <sstream>

#include "viewer/render/tests/peer_util.h"

namespace render::testing {
namespace {

std::string LatexDvi(const std::string& name) {
  return std::string(BIG5_FIXTURE_DIR) + "/render_specials/" + name + ".dvi";
}

struct Rendered {
  int status = -1;
  std::string err;
  QImage page;  // page 1
};

Rendered Render(const std::string& dir, const std::string& dvi, const std::string& papersize = "8.5 11",
                const std::string& extra = "") {
  IniFields fields = IniAt(300, papersize);
  fields.extra = extra;
  const std::string ini = WriteIni(dir, fields);
  Rendered r;
  std::string out;
  r.status = RunCommand(LumoraRenderIn(dir) + " --ini " + Quote(ini) + " --output " +
                            Quote(dir + "/lumora-%d.png") + " " + Quote(dvi),
                        &out, &r.err);
  r.page = QImage(QString::fromStdString(dir + "/lumora-1.png")).convertToFormat(QImage::Format_RGB32);
  return r;
}

QImage Dvipng(const std::string& dir, const std::string& dvi) {
  std::string out, err;
  // The paper with the DVI origin at its corner, as lumora-render's hoff 0 and voff 0.
  // Run where the document is: dvipng looks for its figures in the current folder.
  const std::string folder = dvi.substr(0, dvi.rfind('/'));
  const int status = RunCommand("cd " + Quote(folder) + " && " + DvipngEnv() +
                                    " dvipng --freetype0 -Q 1 -D 300 -O 0in,0in -T 8.5in,11in -o " +
                                    Quote(dir + "/dvipng-%d.png") + " " + Quote(dvi),
                                &out, &err);
  EXPECT_EQ(status, 0) << out << err;
  return QImage(QString::fromStdString(dir + "/dvipng-1.png")).convertToFormat(QImage::Format_RGB32);
}

// A pixel's colour class: one of six hues when it has colour, else dark, middle or light grey.
int HueClass(QRgb c) {
  const QColor q(c);
  if (q.hsvSaturationF() > 0.5 && q.valueF() > 0.2) return static_cast<int>(std::lround(q.hsvHueF() * 6)) % 6;
  const double v = q.valueF();
  return v < 0.3 ? 6 : v < 0.75 ? 7 : 8;
}

// The commonest class of each block of 8 x 8 pixels.
constexpr int kBlock = 8;
std::vector<int> Blocks(const QImage& img, int w, int h) {
  std::vector<int> out;
  for (int by = 0; by + kBlock <= h; by += kBlock) {
    for (int bx = 0; bx + kBlock <= w; bx += kBlock) {
      int count[9] = {};
      for (int y = by; y < by + kBlock; ++y)
        for (int x = bx; x < bx + kBlock; ++x) ++count[HueClass(img.pixel(x, y))];
      out.push_back(static_cast<int>(std::max_element(count, count + 9) - count));
    }
  }
  return out;
}

// Of the blocks that are not the paper's in either picture, the share whose class agrees; and the
// number of such blocks per class in dvipng's picture.
struct Agreement {
  double share = 0;
  size_t blocks = 0;
  std::map<int, size_t> theirs, agreed;
};
Agreement Compare(const QImage& mine, const QImage& theirs) {
  const int w = std::min(mine.width(), theirs.width()), h = std::min(mine.height(), theirs.height());
  const std::vector<int> a = Blocks(mine, w, h), b = Blocks(theirs, w, h);
  std::map<int, size_t> counts;
  for (int c : b) ++counts[c];
  const int paper = std::max_element(counts.begin(), counts.end(), [](auto& x, auto& y) {
                      return x.second < y.second;
                    })->first;
  Agreement g;
  size_t same = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == paper && b[i] == paper) continue;
    ++g.blocks;
    ++g.theirs[b[i]];
    if (a[i] == b[i]) {
      ++same;
      ++g.agreed[b[i]];
    }
  }
  g.share = g.blocks ? static_cast<double>(same) / static_cast<double>(g.blocks) : 0;
  return g;
}

// The paper dvips sets up for a document, in big points (its %%BoundingBox), the first papersize=
// special winning (-L0).
bool DvipsPaper(const std::string& dir, const std::string& dvi, int& w, int& h) {
  std::string out, err;
  if (RunCommand("dvips -L0 -q -o " + Quote(dir + "/page.ps") + " " + Quote(dvi), &out, &err) != 0)
    return false;
  std::string ps;
  RunCommand("head -c 4000 " + Quote(dir + "/page.ps"), &ps);
  std::smatch m;
  if (!std::regex_search(ps, m, std::regex("%%BoundingBox: 0 0 (\\d+) (\\d+)"))) return false;
  w = std::stoi(m[1]);
  h = std::stoi(m[2]);
  return true;
}

// The first papersize= special of a document is its paper, as dvips takes it; a document without one
// keeps lumora.ini's.
TEST(PaperSize, PagesTakeTheDocumentsPaperAsDvipsDoes) {
  struct Row {
    const char* fixture;
    bool from_dvips;  // else lumora.ini's 8.27 x 11.69 inches
  } rows[] = {
      {"a5landscape", true}, {"a5paper", true}, {"custom", true}, {"colour", true}, {"hypertex", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    const TempDir tmp(std::string("paper_") + row.fixture);
    const Rendered r = Render(tmp.path(), LatexDvi(row.fixture), "8.27 11.69");
    ASSERT_EQ(r.status, 0) << r.err;
    if (!row.from_dvips) {
      EXPECT_EQ(r.page.size(), QSize(static_cast<int>(300 * 8.27), static_cast<int>(300 * 11.69)));
      continue;
    }
    int w = 0, h = 0;
    ASSERT_TRUE(DvipsPaper(tmp.path(), LatexDvi(row.fixture), w, h));
    // dvips rounds its box to whole big points.
    EXPECT_NEAR(r.page.width() * 72.0 / 300, w, 1.0) << r.page.width();
    EXPECT_NEAR(r.page.height() * 72.0 / 300, h, 1.0) << r.page.height();
  }
}

// Text, rules, boxes and the page in colour, as dvipng draws them.
TEST(Colour, EveryColouredBlockHasDvipngsHue) {
  const TempDir tmp("colour");
  const Rendered r = Render(tmp.path(), LatexDvi("colour"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const QImage theirs = Dvipng(tmp.path(), LatexDvi("colour"));
  // The page colour: yellow!30 of xcolor.
  const QRgb paper = r.page.pixel(r.page.width() - 10, r.page.height() - 10);
  EXPECT_EQ(HueClass(paper), HueClass(theirs.pixel(theirs.width() - 10, theirs.height() - 10)));
  EXPECT_NEAR(qBlue(paper), qBlue(theirs.pixel(theirs.width() - 10, theirs.height() - 10)), 4);
  Agreement g = Compare(r.page, theirs);
  EXPECT_GT(g.blocks, 2000u);
  EXPECT_GT(g.share, 0.95);
  // Red, green, blue, the olive of cmyk and the grey each have their blocks, and agree.
  for (int hue : {0, 1, 2, 4, 7}) {
    SCOPED_TRACE("class " + std::to_string(hue));
    EXPECT_GT(g.theirs[hue], 100u);
    EXPECT_GT(g.agreed[hue], g.theirs[hue] * 9 / 10);
  }
}

// EPS, PNG and JPEG figures at dvipng's place and size; the missing figure and the PostScript special
// are said once each.
TEST(Figures, FiguresCoverDvipngsFigures) {
  const TempDir tmp("figures");
  const Rendered r = Render(tmp.path(), LatexDvi("figures"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "lumora-render: page 1: not drawn: figure missing.eps: not found\n");
  Agreement g = Compare(r.page, Dvipng(tmp.path(), LatexDvi("figures")));
  EXPECT_GT(g.share, 0.95);
  // The three figures' blue and red.
  EXPECT_GT(g.theirs[4], 3000u);
  EXPECT_GT(g.theirs[0], 1000u);
  EXPECT_GT(g.agreed[4], g.theirs[4] * 95 / 100);
  EXPECT_GT(g.agreed[0], g.theirs[0] * 9 / 10);
}

// Ink per block of 8 x 8 pixels: a block with a dark pixel.
std::vector<char> InkBlocks(const QImage& img, int w, int h) {
  std::vector<char> out;
  for (int by = 0; by + kBlock <= h; by += kBlock) {
    for (int bx = 0; bx + kBlock <= w; bx += kBlock) {
      char ink = 0;
      for (int y = by; y < by + kBlock && !ink; ++y)
        for (int x = bx; x < bx + kBlock && !ink; ++x) ink = qGray(img.pixel(x, y)) < 128;
      out.push_back(ink);
    }
  }
  return out;
}

// graphicx's \rotatebox and \scalebox: the boxes turned and scaled about their reference points, as
// dvips and Ghostscript draw the page (dvipng does not turn them). Judged by the overlap of the inked
// blocks.
TEST(Rotations, RotatedAndScaledBoxesStandWhereDvipsDrawsThem) {
  const TempDir tmp("rotate");
  const std::string dvi = LatexDvi("rotate");
  const Rendered r = Render(tmp.path(), dvi);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string out, err;
  // The DVI origin at the paper's corner, as lumora-render's hoff 0 and voff 0.
  ASSERT_EQ(
      RunCommand("dvips -q -O -1in,-1in -o " + Quote(tmp.path() + "/page.ps") + " " + Quote(dvi), &out, &err),
      0)
      << err;
  ASSERT_EQ(RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r300 -g2550x3300 -sOutputFile=" +
                           Quote(tmp.path() + "/gs.png") + " " + Quote(tmp.path() + "/page.ps"),
                       &out, &err),
            0)
      << err;
  const QImage theirs =
      QImage(QString::fromStdString(tmp.path() + "/gs.png")).convertToFormat(QImage::Format_RGB32);
  const int w = std::min(r.page.width(), theirs.width()), h = std::min(r.page.height(), theirs.height());
  const std::vector<char> a = InkBlocks(r.page, w, h), b = InkBlocks(theirs, w, h);
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    both += a[i] && b[i];
    either += a[i] || b[i];
  }
  ASSERT_GT(either, 500u);
  EXPECT_GT(static_cast<double>(both) / static_cast<double>(either), 0.8) << both << " of " << either;
}

// dvips' page drawn by Ghostscript at 300 dpi in colour, the DVI origin at the paper's corner as
// lumora-render's hoff 0 and voff 0.
QImage DvipsPicture(const std::string& dir, const std::string& dvi) {
  std::string out, err;
  EXPECT_EQ(RunCommand("dvips -q -O -1in,-1in -o " + Quote(dir + "/page.ps") + " " + Quote(dvi), &out, &err),
            0)
      << err;
  EXPECT_EQ(RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r300 -g2550x3300 -sOutputFile=" +
                           Quote(dir + "/gs.png") + " " + Quote(dir + "/page.ps"),
                       &out, &err),
            0)
      << err;
  return QImage(QString::fromStdString(dir + "/gs.png")).convertToFormat(QImage::Format_RGB32);
}

// Of the blocks inked in either picture, the share inked in both.
double InkOverlap(const QImage& mine, const QImage& theirs, size_t* inked = nullptr) {
  const int w = std::min(mine.width(), theirs.width()), h = std::min(mine.height(), theirs.height());
  const std::vector<char> a = InkBlocks(mine, w, h), b = InkBlocks(theirs, w, h);
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    both += a[i] && b[i];
    either += a[i] || b[i];
  }
  if (inked) *inked = either;
  return either ? static_cast<double>(both) / static_cast<double>(either) : 0;
}

// PostScript specials drawn by Ghostscript under the page's characters: TikZ (pgf's dvips driver, its
// node's text placed by the picture's PostScript), pstricks with its headers and ps: and " of the
// document's own, and rotating's sideways table; the ink where dvips and Ghostscript put it, the fills'
// colours theirs.
TEST(PostScript, PicturesStandWhereDvipsAndGhostscriptDrawThem) {
  struct Row {
    const char* fixture;
    std::vector<int> hues;  // the classes the page's pictures fill
  } rows[] = {
      {"tikz", {0, 2, 4}},
      {"pspicture", {0, 2, 4}},
      {"sideways", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    const TempDir tmp(std::string("postscript_") + row.fixture);
    const Rendered r = Render(tmp.path(), LatexDvi(row.fixture));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const QImage theirs = DvipsPicture(tmp.path(), LatexDvi(row.fixture));
    size_t inked = 0;
    EXPECT_GT(InkOverlap(r.page, theirs, &inked), 0.8);
    EXPECT_GT(inked, 100u);
    // Colour by hue: the blocks of the fills' colours (thin black strokes and text are the ink's).
    Agreement g = Compare(r.page, theirs);
    for (int hue : row.hues) {
      SCOPED_TRACE("class " + std::to_string(hue));
      EXPECT_GT(g.theirs[hue], 100u);
      EXPECT_GT(g.agreed[hue], g.theirs[hue] * 9 / 10);
    }
  }
}

// lumora.ini's postscript 0: the pictures' PostScript is left undrawn and said, once per page; the
// characters are drawn as before.
TEST(PostScript, OffInLumoraIniLeavesThemUndrawnAndSaid) {
  for (const char* fixture : {"tikz", "pspicture"}) {
    SCOPED_TRACE(fixture);
    const TempDir tmp(std::string("postscript_off_") + fixture);
    const Rendered r = Render(tmp.path(), LatexDvi(fixture), "8.5 11", "postscript 0\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "lumora-render: page 1: not drawn: PostScript specials\n");
    const QImage theirs = DvipsPicture(tmp.path(), LatexDvi(fixture));
    Agreement g = Compare(r.page, theirs);
    // No fill of the pictures' colours; their text is there.
    for (int hue : {0, 2, 4}) {
      SCOPED_TRACE("class " + std::to_string(hue));
      EXPECT_GT(g.theirs[hue], 100u);
      EXPECT_EQ(g.agreed[hue], 0u);
    }
    const std::vector<char> ink = InkBlocks(r.page, r.page.width(), r.page.height());
    EXPECT_GT(std::count(ink.begin(), ink.end(), 1), 50);
  }
}

// Pages of PostScript drawn on two threads (Ghostscript started for them together, the first two pages
// in one run) are the pages drawn one by one; a special that fails in Ghostscript is said on its own page
// only, and the page's other PostScript is drawn.
TEST(PostScript, ThreadsDrawThePagesOfOneThread) {
  const TempDir tmp("postscript_threads");
  const std::string ini = WriteIni(tmp.path(), IniAt(300));
  std::string out, one_err, many_err;
  const std::string run =
      LumoraRenderIn(tmp.path()) + " --ini " + Quote(ini) + " " + Quote(LatexDvi("pages"));
  ASSERT_EQ(RunCommand(run + " --jobs 1 --output " + Quote(tmp.path() + "/one-%d.png"), &out, &one_err), 0)
      << one_err;
  ASSERT_EQ(RunCommand(run + " --jobs 2 --output " + Quote(tmp.path() + "/two-%d.png"), &out, &many_err), 0)
      << many_err;
  EXPECT_EQ(one_err,
            "lumora-render: page 2: not drawn: PostScript specials: Ghostscript's error undefinedresult\n");
  EXPECT_EQ(many_err, one_err);
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const QImage one(QString::fromStdString(tmp.path() + "/one-" + std::to_string(page) + ".png"));
    const QImage two(QString::fromStdString(tmp.path() + "/two-" + std::to_string(page) + ".png"));
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(one.convertToFormat(QImage::Format_RGB32), two.convertToFormat(QImage::Format_RGB32));
  }
  // The failing page's blue fill is there.
  const QImage second =
      QImage(QString::fromStdString(tmp.path() + "/one-2.png")).convertToFormat(QImage::Format_RGB32);
  int blue = 0;
  for (int y = 0; y < second.height(); ++y)
    for (int x = 0; x < second.width(); ++x) blue += HueClass(second.pixel(x, y)) == 4;
  EXPECT_GT(blue, 5000);
}

// A document without colour stays a grey picture, as before; its links' specials say nothing.
TEST(Colour, DocumentsWithoutColourStayGrey) {
  for (const char* fixture : {"links", "hypertex"}) {
    SCOPED_TRACE(fixture);
    const TempDir tmp(std::string("grey_") + fixture);
    const Rendered r = Render(tmp.path(), LatexDvi(fixture));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The PNG's colour type, in its header: 0 for grey.
    std::string png;
    RunCommand("head -c 26 " + Quote(tmp.path() + "/lumora-1.png"), &png);
    ASSERT_EQ(png.size(), 26u);
    EXPECT_EQ(png[25], 0);
  }
}

// lumora-render --pdf, the pages as they are printed: rasterized by poppler and by Ghostscript at the
// drawing's resolution, each page is lumora-render's own picture of it: pages of colour and figures
// pixel for pixel (a JPEG figure, which the reader scales, near its colours); with PostScript pictures
// and turned boxes, but for edges a pixel apart, with their ink where the picture has it and their
// fills in its colours. What the picture leaves undrawn, and only that, is said; each figure and each
// page's PostScript is one image, the JPEG the file itself.
TEST(Pdf, ColourFiguresPostScriptAndTurnedBoxesAsThePictures) {
  struct Row {
    const char* fixture;
    int tolerance;          // in each of red, green and blue
    double wrong;           // the share of the picture's drawn pixels that may differ more
    std::vector<int> hues;  // classes of colour the page has many blocks of
    int images;             // image XObjects in the PDF
  } rows[] = {
      // The JPEG figure is the file itself, scaled by the reader, not smoothed as Qt scales it.
      {"colour", 0, 0, {0, 1, 2, 4, 7}, 0}, {"figures", 48, 0.01, {0, 4}, 3},    {"rotate", 0, 0.1, {}, 0},
      {"tikz", 0, 0.1, {0, 2, 4}, 1},       {"pspicture", 0, 0.1, {0, 2, 4}, 1}, {"sideways", 0, 0.1, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    const TempDir tmp(std::string("pdf_") + row.fixture);
    const std::string& dir = tmp.path();
    const Rendered r = Render(dir, LatexDvi(row.fixture));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out, err;
    ASSERT_EQ(
        RunCommand(LumoraRenderIn(dir) + " --ini lumora.ini --pdf doc.pdf " + Quote(LatexDvi(row.fixture)),
                   &out, &err),
        0)
        << err;
    EXPECT_EQ(err, r.err);
    std::string images;
    ASSERT_EQ(RunCommand("pdfimages -list " + Quote(dir + "/doc.pdf"), &images), 0);
    // A line an image; a soft mask has a line of its own.
    int listed = 0;
    std::istringstream lines(images);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string page, num, type;
      words >> page >> num >> type;
      listed += type == "image";
    }
    EXPECT_EQ(listed, row.images) << images;
    if (std::string(row.fixture) == "figures") {
      EXPECT_NE(images.find(" jpeg "), std::string::npos) << images;
    }
    const QRgb paper = r.page.pixel(r.page.width() - 1, r.page.height() - 1);
    const struct {
      const char* name;
      std::string command, file;
    } rasters[] = {
        {"poppler", "pdftoppm -r 300 -png -f 1 -l 1 " + Quote(dir + "/doc.pdf") + " " + Quote(dir + "/pp"),
         dir + "/pp-1.png"},
        {"Ghostscript",
         "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=png16m -r300 -dLastPage=1 -sOutputFile=" +
             Quote(dir + "/gs.png") + " " + Quote(dir + "/doc.pdf"),
         dir + "/gs.png"},
    };
    for (const auto& raster : rasters) {
      SCOPED_TRACE(raster.name);
      ASSERT_EQ(RunCommand(raster.command, &out, &err), 0) << err;
      const QImage pdf = QImage(QString::fromStdString(raster.file)).convertToFormat(QImage::Format_RGB32);
      ASSERT_FALSE(pdf.isNull());
      // The letter page is 3300 pixels high: lumora-render's picture has the 3299 whole ones.
      ASSERT_GE(pdf.height(), r.page.height());
      ASSERT_EQ(pdf.width(), r.page.width());
      int wrong = 0, drawn = 0;
      for (int y = 0; y < r.page.height(); ++y) {
        for (int x = 0; x < r.page.width(); ++x) {
          const QRgb want = r.page.pixel(x, y), got = pdf.pixel(x, y);
          drawn += want != paper;
          const bool same = std::abs(qRed(got) - qRed(want)) <= row.tolerance &&
                            std::abs(qGreen(got) - qGreen(want)) <= row.tolerance &&
                            std::abs(qBlue(got) - qBlue(want)) <= row.tolerance;
          if (!same && ++wrong <= 3 && row.wrong == 0)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << pdf.pixel(x, y) << " against "
                          << want;
        }
      }
      EXPECT_GT(drawn, 5000);
      EXPECT_LE(wrong, row.wrong * drawn) << "of " << drawn;
      size_t inked = 0;
      EXPECT_GT(InkOverlap(pdf, r.page, &inked), 0.8);
      EXPECT_GT(inked, 100u);
      Agreement g = Compare(pdf, r.page);
      for (int hue : row.hues) {
        SCOPED_TRACE("class " + std::to_string(hue));
        EXPECT_GT(g.theirs[hue], 100u);
        EXPECT_GT(g.agreed[hue], g.theirs[hue] * 95 / 100);
      }
    }
  }
}

// Pages of PostScript in one PDF: each page's picture is an image of its own (a page of text alone
// has none), the page whose special fails in Ghostscript is said as lumora-render's pictures say it, with
// its other PostScript drawn, and every page is its picture's ink and colours.
TEST(Pdf, PagesOfPostScriptEachWithItsPicture) {
  const TempDir tmp("pdf_pages");
  const std::string& dir = tmp.path();
  const std::string dvi = LatexDvi("pages");
  const Rendered r = Render(dir, dvi);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "lumora-render: page 2: not drawn: PostScript specials: Ghostscript's error undefinedresult\n");
  std::string out, err;
  ASSERT_EQ(RunCommand(LumoraRenderIn(dir) + " --ini lumora.ini --pdf doc.pdf " + Quote(dvi), &out, &err), 0)
      << err;
  EXPECT_EQ(err, r.err);
  std::string images;
  ASSERT_EQ(RunCommand("pdfimages -list " + Quote(dir + "/doc.pdf"), &images), 0);
  std::vector<int> pages;
  std::istringstream lines(images);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string page, num, type;
    words >> page >> num >> type;
    if (type == "image") pages.push_back(std::stoi(page));
  }
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3})) << images;
  ASSERT_EQ(
      RunCommand("pdftoppm -r 300 -png " + Quote(dir + "/doc.pdf") + " " + Quote(dir + "/pp"), &out, &err), 0)
      << err;
  const std::vector<int> hues[] = {{0}, {4}, {2}, {}};
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("page " + std::to_string(n));
    const QImage mine = QImage(QString::fromStdString(dir + "/lumora-" + std::to_string(n) + ".png"))
                            .convertToFormat(QImage::Format_RGB32);
    const QImage pdf = QImage(QString::fromStdString(dir + "/pp-" + std::to_string(n) + ".png"))
                           .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(mine.isNull());
    ASSERT_FALSE(pdf.isNull());
    size_t inked = 0;
    EXPECT_GT(InkOverlap(pdf, mine, &inked), 0.9);
    EXPECT_GT(inked, 20u);
    Agreement g = Compare(pdf, mine);
    for (int hue : hues[n - 1]) {
      SCOPED_TRACE("class " + std::to_string(hue));
      EXPECT_GT(g.theirs[hue], 20u);
      EXPECT_GT(g.agreed[hue], g.theirs[hue] * 95 / 100);
    }
  }
}

}  // namespace
}  // namespace render::testing
