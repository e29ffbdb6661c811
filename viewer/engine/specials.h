// The specials of today's LaTeX drivers that the renderer draws or follows: colour (xcolor's dvips
// driver), the paper size, figures (graphicx's PSfile= and epsf's psfile=), hyperlinks (HyperTeX html:
// and hyperref's pdfmark specials), and PostScript it hands to Ghostscript. Reading a special is a pure
// function of its bytes; what it does to the page is the renderer's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/engine/device_context.h"

namespace engine {

// A figure of a PSfile= or psfile= special. Sizes in big points (1/72 inch); absent keys as 0.
struct FigureSpecial {
  std::string file;  // as written, quotes removed
  double llx = 0, lly = 0, urx = 0, ury = 0;
  double rwi = 0, rhi = 0;  // wanted width and height in tenths of a big point
  double hoffset = 0, voffset = 0;
  double hscale = 100, vscale = 100;
  bool clip = false;
  bool operator==(const FigureSpecial&) const = default;
};

// The figure's drawn size in big points, as dvips takes the keys: rwi and rhi, one of them with the
// bounding box's proportions, else the box scaled by hscale and vscale. False for an empty box.
bool FigureSize(const FigureSpecial& f, double& width_bp, double& height_bp);

enum class SpecialKind {
  kOther,          // not a special of these drivers
  kColourPush,     // color push SPEC
  kColourPop,      // color pop
  kColourSet,      // color SPEC: the whole stack becomes this one colour
  kBackground,     // background SPEC
  kPaperSize,      // papersize=W,H
  kFigure,         // PSfile= / psfile=
  kLinkStart,      // html:<a href="...">, target in `text`
  kLinkEnd,        // html:</a>
  kAnchor,         // html:<a name="...">, name in `text`
  kPdfLinkStart,   // hyperref's H.S: the link's or the anchor's first corner
  kPdfLinkCorner,  // H.R or H.A: the other corner
  kPdfLink,        // /ANN pdfmark of a /Subtype /Link: a /Dest name or a /URI in `text`
  kPdfDest,        // /DEST pdfmark: the anchor `text`
  kNoDrawing,      // a special that draws nothing on any device (document information, outlines, headers
                   // of definitions only, Distiller's own work-arounds)
  kRotate,         // graphicx's rotation (its dvips driver): `angle` degrees counterclockwise, saved
  kScale,          // graphicx's scaling: `sx`, `sy` about the current point
  kRestore,        // the end of a rotation: the state before it
  kPostScript,     // ps:, ps::, " and the like: other PostScript that draws
  kSource,         // src: (source specials)
};

struct Special {
  SpecialKind kind = SpecialKind::kOther;
  Rgb colour;                          // colour kinds
  double width_in = 0, height_in = 0;  // kPaperSize
  FigureSpecial figure;                // kFigure
  std::string text;                    // link target, anchor name
  bool url = false;                    // kPdfLink / kLinkStart: `text` is a URL, not a name in the document
  double angle = 0, sx = 1, sy = 1;    // kRotate, kScale
  // kPostScript, kRotate, kScale, kRestore: the PostScript as dvips puts it into the page, with whether
  // the current point is first moved to the special's place (ps:, ps::[begin], ps::[end]; not ps::) and
  // whether it runs in the coordinates of a figure (", big points up from the current point).
  std::string postscript;
  bool at_point = false;
  bool literal = false;
};

// A header of the document's PostScript: a header= file (`file` set) or the definitions of a ! special.
struct PostScriptHeader {
  std::string file;
  std::string text;
};
// The header a special brings, if it is one.
std::optional<PostScriptHeader> ParseHeader(std::string_view bytes);

// Reads a special's bytes. A colour that cannot be read (an unknown name, a missing number) gives kOther.
Special ParseSpecial(std::string_view bytes);

// A colour as xcolor's dvips driver writes it: "rgb R G B", "cmyk C M Y K", "gray G", "hsb H S B" (each
// 0 to 1) or one of dvips' named colours (color.pro, the dvipsnames of xcolor).
std::optional<Rgb> ParseColour(std::string_view words);

// A TeX dimension as dvips reads one in papersize=: a number and a unit (pt, bp, in, cm, mm, pc, dd, cc,
// sp, optionally "true"), in inches.
std::optional<double> ParseDimension(std::string_view text);

}  // namespace engine
