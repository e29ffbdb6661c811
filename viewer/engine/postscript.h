// The PostScript of a page's specials as dvips would send it to a printer, for Ghostscript to draw: the
// prologue of dvips' own procedure sets (tex.pro, special.pro, color.pro) with the document's headers,
// then each special at its place in the page's pixels. And pgf's placing of a TikZ picture's text, which
// its dvips driver leaves to the PostScript's transformations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "viewer/engine/specials.h"

namespace engine {

// The prologue every page's program starts with: dvips' procedure sets, then the document's headers in
// order (header= files looked for beside the document, then through kpathsea; ! definitions as dvips
// runs them). Headers that cannot be had are named in `missing`. Each part runs on its own: a part that
// fails is said on Ghostscript's standard error and the rest goes on.
std::string PostScriptPrologue(const std::vector<PostScriptHeader>& headers, const std::string& folder,
                               std::vector<std::string>& missing);

// The start of a page's program: dvips' page set-up for a page of width x height pixels at `dpi` and
// magnification `mag`, the paper painted in `paper` when the page has a colour.
std::string PostScriptPageStart(int width, int height, double dpi, int mag, const Rgb* paper);
// One special's PostScript at pixel (x, y) of the page.
void AppendPostScript(std::string& program, const Special& special, int x, int y, double dpi);
// The ink after a colour special, as its PostScript.
void AppendColour(std::string& program, Rgb colour);
// The end of the program: the page is shown.
void AppendPageEnd(std::string& program);

// What Ghostscript prints for a part that failed, before the error's name.
inline constexpr char kPostScriptErrorMark[] = "lumora-postscript-error: ";

// A PostScript transformation [a b c d e f]: (x, y) -> (a x + c y + e, b x + d y + f).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// Text that the PostScript places. pgf's (TikZ's) dvips driver sets a picture's transformations with
// save, restore and concat between pgfo and pgfc, and around a node's text leaves the DVI coordinates
// (pgfs ... pgfr) in which TeX placed the text at the picture's origin; pstricks moves its \rput text
// with PutCoor PutBegin ... PutEnd and turns it with RotBegin ... RotEnd by the angle last given to
// ps@rot. Follow gives each beginning the transformation of device pixels that puts the text where the
// PostScript draws it, and each end.
class PlacedText {
 public:
  struct Step {
    bool begin = false;  // pgfs: `m11`... below; else pgfr
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  };
  // A special's PostScript at pixel (x, y), at `px_per_bp` device pixels to a big point.
  std::vector<Step> Follow(std::string_view postscript, int x, int y, double px_per_bp);
  bool open() const { return open_; }

 private:
  bool open_ = false;
  double rot_ = 0;  // pstricks' ps@rot
  int x0_ = 0, y0_ = 0;
  Affine m_;
  std::vector<Affine> saved_;
};

}  // namespace engine
