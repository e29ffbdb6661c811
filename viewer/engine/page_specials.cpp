// What the renderer does with the specials of today's LaTeX drivers (specials.h): colour, the paper
// size, figures, hyperlinks; and what it says of those it cannot draw.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "dvi/commands.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/engine_state.h"
#include "viewer/engine/numbers.h"
#include "viewer/engine/postscript.h"
#include "viewer/engine/specials.h"

namespace engine {
namespace {

// Once per kind and page.
void Undrawn(PaintState& s, std::string what) {
  // The list keeps the order of first notice: three refused colour changes on a page leave one
  // "colour" entry.
  if (std::find(s.undrawn.begin(), s.undrawn.end(), what) == s.undrawn.end()) s.undrawn.push_back(what);
}

// A special's first bytes for a message, control bytes shown as dots.
std::string Excerpt(std::string_view bytes) {
  std::string out;
  // The cast matters where char is signed: bytes from 128 up would be negative there, and every
  // one would turn into a dot. A special of 41 bytes gives its first 40 and "...".
  for (char c : bytes.substr(0, 40)) out += (static_cast<unsigned char>(c) < 32 || c == 127) ? '.' : c;
  if (bytes.size() > 40) out += "...";
  return out;
}

// The Xxx commands of page bytes [from, to) of `r`, in order.
template <typename F>
void ForEachSpecial(const dvi::ByteReader& r, int64_t from, int64_t to, F&& f) {
  dvi::Command c;
  int64_t pos = from;
  while (pos < to && pos < r.size()) {
    // A command that does not decode ends the walk without an error; `f` has by then had the
    // specials before it. The views handed to `f` point into the bytes of `r`, so what must
    // outlive them has to be copied.
    if (!dvi::DecodeCommand(r, pos, c)) return;
    if (c.kind == dvi::Kind::Xxx) {
      f(std::string_view(reinterpret_cast<const char*>(r.data() + c.payload),
                         static_cast<size_t>(c.payload_length)));
    }
    pos += c.length;
  }
}

}  // namespace

// Scans the whole document and replaces what an earlier scan left. The painting methods rely on
// its results: the paper size, the sorted anchors and the PostScript prologue.
void Engine::ScanSpecials(const dvi::ByteReader& file) {
  paper_w_ = settings_.paperwidth;
  paper_h_ = settings_.paperheight;
  uses_colour_ = false;
  anchors_.clear();
  ps_prologue_.clear();
  ps_missing_.clear();
  std::vector<PostScriptHeader> headers;
  bool postscript = false;
  bool sized = false;
  // Page n ends where entry n + 1 of the table begins, so the last page needs one entry past its
  // own.
  for (size_t n = 0; n + 1 < pagetable.size() && static_cast<int>(n) < pagecount; ++n) {
    // The 45 bytes skipped are the bop command: its opcode, ten counts of four bytes and a
    // four-byte back pointer (1 + 40 + 4).
    const int64_t from = static_cast<int64_t>(pagetable[n]) + 45, to = pagetable[n + 1];
    ForEachSpecial(file, from, to, [&](std::string_view bytes) {
      if (bytes.size() <= 2) return;  // a Chinese character's, or too short for any of these
      // Headers are taken out before ParseSpecial sees the bytes. Those without a file name are
      // all kept, in document order, since there is no name to compare them by.
      if (std::optional<PostScriptHeader> h = ParseHeader(bytes)) {
        // dvips takes each header file once.
        if (h->file.empty() || std::none_of(headers.begin(), headers.end(),
                                            [&](const PostScriptHeader& o) { return o.file == h->file; }))
          headers.push_back(std::move(*h));
        return;
      }
      const Special sp = ParseSpecial(bytes);
      switch (sp.kind) {
        case SpecialKind::kPaperSize:
          // The first one wins, as in dvips; a size no image can hold is not taken.
          if (!sized && sp.width_in <= 200 && sp.height_in <= 200) {
            // Set only by a size within the limit: after one of 300 inches, a later 8.5 by 11 is
            // still taken.
            sized = true;
            paper_w_ = sp.width_in;
            paper_h_ = sp.height_in;
          }
          break;
        case SpecialKind::kColourPush:
        case SpecialKind::kColourSet:
        case SpecialKind::kBackground:
        case SpecialKind::kFigure:
          // A colour pop needs no case here: it goes back to a colour that a push or set has
          // already counted, or to the default.
          uses_colour_ = true;
          break;
        case SpecialKind::kAnchor:
        case SpecialKind::kPdfDest:
          anchors_.emplace_back(sp.text, static_cast<int>(n));
          break;
        case SpecialKind::kPostScript:
          // Only noted here: a header may stand on a later page than the PostScript that needs it,
          // so the prologue waits until every page is scanned.
          postscript = true;
          break;
        default:
          break;
      }
    });
  }
  // An empty ps_prologue_ is how the other methods know that no PostScript is to be drawn, whether
  // the document has none or the settings turn it off.
  if (postscript && settings_.postscript) {
    uses_colour_ = true;
    ps_prologue_ = PostScriptPrologue(headers, folder_, ps_missing_);
  }
  // The first anchor of a name is the one a link goes to.
  std::stable_sort(anchors_.begin(), anchors_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The stable sort left equal names in page order, so the entry kept is the earliest: of ("a", 3)
  // and ("a", 7), page 3 stays.
  anchors_.erase(std::unique(anchors_.begin(), anchors_.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 anchors_.end());
}

int Engine::AnchorPage(const std::string& name) const {
  // The binary search depends on the order ScanSpecials leaves. It stops at the first name not
  // less than `name`, which may be a different one, hence the comparison before the page is given;
  // -1 means no such anchor.
  const auto it = std::lower_bound(anchors_.begin(), anchors_.end(), name,
                                   [](const auto& a, const std::string& n) { return a.first < n; });
  return it != anchors_.end() && it->first == name ? it->second : -1;
}

void Engine::PaperColour(PaintState& s, DeviceContext& dc, const std::vector<uint8_t>& page) const {
  const dvi::ByteReader r(page);
  // The page's last background special is its colour; a page without one keeps the pages' before.
  ForEachSpecial(r, 45, r.size(), [&](std::string_view bytes) {
    // The prefix test spares most specials the full parse; 11 is the length of "background " with
    // its space.
    if (bytes.size() <= 2 || bytes.substr(0, 11) != "background ") return;
    const Special sp = ParseSpecial(bytes);
    if (sp.kind == SpecialKind::kBackground) s.paper = sp.colour;
  });
  // The paper is filled in whole pixels, cut down: 8.5 inches at 600 dpi give 5100. With no
  // background so far nothing is filled.
  if (s.paper && !dc.FillPaper(*s.paper, Saturate<int>(std::trunc(dpi * paper_w_)),
                               Saturate<int>(std::trunc(dpi * paper_h_)))) {
    Undrawn(s, "colour");
  }
  // A colour still open from an earlier page goes on here, because the stack lives in the paint
  // state that passes from page to page.
  if (!s.colours.empty() && !dc.SetInk(s.colours.back())) Undrawn(s, "colour");
}

namespace {

// The device of the pass that gathers a page's PostScript: it draws nothing and turns whatever it is
// asked to.
class NoDrawing : public DeviceContext {
 public:
  void SetPixel(int, int) override {}
  void DrawBitmap(int, int, const GlyphBitmap&) override {}
  void SelectPen(Rgb) override {}
  void MoveTo(int, int) override {}
  void LineTo(int, int) override {}
  void Rectangle(int, int, int, int) override {}
  void SelectFont(const LogFont&) override {}
  void TextOut(int, int, std::string_view) override {}
  TextMetrics GetTextMetrics() override { return {}; }
  // The callers note a false answer as something undrawn, so this device says true to whatever it
  // is asked.
  bool SetInk(Rgb) override { return true; }
  bool FillPaper(Rgb, int, int) override { return true; }
  bool TransformAbout(int, int, double, double, double) override { return true; }
  bool TransformBy(double, double, double, double, double, double) override { return true; }
  bool DrawFigure(const FigureDraw&, std::string&) override { return true; }
};

bool DrawsPostScript(const dvi::ByteReader& r) {
  bool found = false;
  ForEachSpecial(r, 45, r.size(), [&](std::string_view bytes) {
    // ForEachSpecial cannot be stopped from inside, so once one is found the rest are passed over
    // here.
    if (found || bytes.size() <= 2) return;
    const size_t start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return;
    const std::string_view t = bytes.substr(start);
    // The prefix only admits a special to the parser, whose kind decides. A page whose ps:
    // specials are all rotations, scalings or restores gets no program and is turned by the device
    // instead.
    if (t.substr(0, 3) != "ps:" && t.front() != '"') return;
    found = ParseSpecial(bytes).kind == SpecialKind::kPostScript;
  });
  return found;
}

}  // namespace

std::optional<PostScriptDraw> Engine::BuildPagePostScript(const PaintState& s,
                                                          const std::vector<uint8_t>& page) const {
  if (ps_prologue_.empty() || !DrawsPostScript(dvi::ByteReader(page))) return std::nullopt;
  PostScriptDraw d;
  d.width = Saturate<int>(std::trunc(dpi * paper_w_));
  d.height = Saturate<int>(std::trunc(dpi * paper_h_));
  d.dpi = dpi;
  if (s.paper) d.paper = *s.paper;
  // The order is fixed: the document's prologue, the start of the page, the colour open at that
  // point, the page's specials, then the page's end.
  d.program =
      ps_prologue_ + PostScriptPageStart(d.width, d.height, dpi, dv_.mag, s.paper ? &*s.paper : nullptr);
  if (!s.colours.empty()) AppendColour(d.program, s.colours.back());
  // The page walked once more on a device that draws nothing: each special's place, as the page has it.
  PaintState pass = s;
  // This pointer does two things: DoSpecial appends to the program instead of drawing, and
  // Interpret does not call DrawPagePostScript again, which would recurse without end. The walk
  // changes the copy `pass`, so the caller's colours, links and notes stay as they were.
  pass.ps_program = &d.program;
  NoDrawing none;
  // The result is not needed: a page that breaks off gives the program gathered up to there, and
  // the page end is still appended.
  Interpret(pass, nullptr, none, page);
  AppendPageEnd(d.program);
  return d;
}

std::optional<PostScriptDraw> Engine::PagePostScript(const PreparedPage& page) const {
  if (ps_prologue_.empty()) return std::nullopt;
  PaintState s = *page.start;
  // A prepared page is stored with an empty stack. Without its full depth here, the first push
  // would end the walk.
  s.dvistack.assign(dv_.stackdepth, Registers{});
  NoDrawing none;
  // Must come before the program is built, whose page start takes the paper colour from `s`.
  PaperColour(s, none, page.bytes);
  return BuildPagePostScript(s, page.bytes);
}

void Engine::DrawPagePostScript(PaintState& s, DeviceContext& dc, const std::vector<uint8_t>& page) const {
  const std::optional<PostScriptDraw> d = BuildPagePostScript(s, page);
  if (!d) return;
  for (const std::string& header : ps_missing_) Undrawn(s, "PostScript header " + header + ": not found");
  std::string why;
  // A reason is reported even when the device says it drew: part of the page's PostScript may have
  // failed.
  if (!dc.DrawPostScript(*d, why) || !why.empty()) Undrawn(s, "PostScript specials: " + why);
}

void Engine::EndSpecials(PaintState& s, DeviceContext& dc) const {
  // Undoes the saves a page left open, such as a rotation without its restore, so the device is
  // handed back balanced.
  for (; s.saved > 0; --s.saved) dc.RestoreState();
}

void Engine::FollowPlacedText(PaintState& s, DeviceContext& dc, const Special& sp, int x, int y,
                              double px_per_bp) const {
  // One special can give several steps. They count in the same s.saved as rotated boxes, so
  // EndSpecials closes what is left of either.
  for (const PlacedText::Step& step : s.placed.Follow(sp.postscript, x, y, px_per_bp)) {
    if (step.begin) {
      dc.SaveState();
      ++s.saved;
      // The state stays saved even when the transform is refused, so that the closing step still
      // has its pair.
      if (!dc.TransformBy(step.m11, step.m12, step.m21, step.m22, step.dx, step.dy))
        Undrawn(s, "text placed by PostScript");
    } else if (s.saved > 0) {
      dc.RestoreState();
      --s.saved;
    }
  }
}

void Engine::DoSpecial(PaintState& s, DeviceContext& dc, std::string_view bytes, int x, int y) const {
  // Two bytes are this system's Chinese characters; outside a marker the design skips them unsaid.
  if (bytes.size() <= 2) return;
  const Special sp = ParseSpecial(bytes);
  // Device pixels per PostScript point (72 to the inch), with the DVI magnification in
  // thousandths: 600 dpi at mag 1200 gives 10.
  const double px_per_bp = dpi / 72.0 * dv_.mag / 1000.0;
  if (s.ps_program) {
    // Gathering the page's PostScript: its specials with the colours between them.
    switch (sp.kind) {
      case SpecialKind::kPostScript:
      case SpecialKind::kRotate:
      case SpecialKind::kScale:
      case SpecialKind::kRestore:
        AppendPostScript(*s.ps_program, sp, x, y, dpi);
        break;
      case SpecialKind::kColourPush:
        s.colours.push_back(sp.colour);
        AppendColour(*s.ps_program, sp.colour);
        break;
      case SpecialKind::kColourPop:
        if (!s.colours.empty()) s.colours.pop_back();
        // A pop on an empty stack, or of its last colour, falls back to the default colour.
        AppendColour(*s.ps_program, s.colours.empty() ? Rgb{} : s.colours.back());
        break;
      case SpecialKind::kColourSet:
        // A set replaces the whole stack, so the pop after it leads to the default colour and not
        // to what was pushed earlier.
        s.colours.assign(1, sp.colour);
        AppendColour(*s.ps_program, sp.colour);
        break;
      default:
        break;
    }
    // The gathering walk follows placed text too, so that its own s.placed sees the same sequence
    // of specials as the drawing walk.
    if (sp.kind == SpecialKind::kPostScript) FollowPlacedText(s, dc, sp, x, y, px_per_bp);
    return;
  }
  switch (sp.kind) {
    case SpecialKind::kColourPush:
      s.colours.push_back(sp.colour);
      if (!dc.SetInk(sp.colour)) Undrawn(s, "colour");
      break;
    case SpecialKind::kColourPop:
      if (!s.colours.empty()) s.colours.pop_back();
      if (!dc.SetInk(s.colours.empty() ? Rgb{} : s.colours.back())) Undrawn(s, "colour");
      break;
    case SpecialKind::kColourSet:
      s.colours.assign(1, sp.colour);
      if (!dc.SetInk(sp.colour)) Undrawn(s, "colour");
      break;
    case SpecialKind::kFigure: {
      // While pages are prepared, Paint runs to carry the state on to the next page; colours must
      // be followed for that, figures need not be.
      if (preparing_) break;
      double wbp = 0, hbp = 0;
      const FigureSpecial& f = sp.figure;
      if (!FigureSize(f, wbp, hbp)) {
        Undrawn(s, "figure " + f.file + ": no size");
        break;
      }
      FigureDraw d;
      // A relative name is taken from the document's folder; an absolute one, or any name when the
      // folder is unknown, is used as it stands.
      d.path = !f.file.empty() && f.file.front() != '/' && !folder_.empty() ? folder_ + "/" + f.file : f.file;
      d.llx = f.llx;
      d.lly = f.lly;
      d.urx = f.urx;
      d.ury = f.ury;
      d.clip = f.clip;
      // At least one pixel each way, so a tiny figure does not vanish.
      d.width = std::max(1, Saturate<int>(std::round(wbp * px_per_bp)));
      d.height = std::max(1, Saturate<int>(std::round(hbp * px_per_bp)));
      // The box's lower-left corner at the current point, moved by the offsets (up for voffset).
      d.left = Saturate<int>(x + std::round(f.hoffset * px_per_bp));
      // Pixel rows grow downwards, so the height is taken off to reach the top: with y 1000, a
      // height of 600 and a voffset worth 100 pixels, top is 300.
      d.top = Saturate<int>(y - std::round(f.voffset * px_per_bp) - d.height);
      std::string why;
      if (!dc.DrawFigure(d, why)) Undrawn(s, "figure " + f.file + ": " + why);
      break;
    }
    case SpecialKind::kLinkStart:
      // Links do not nest: a second start before an end replaces the first.
      s.html_open = true;
      s.html_x = x;
      s.html_y = y;
      s.html_link = PageLink{};
      s.html_link.target = sp.text;
      s.html_link.url = sp.url;
      break;
    case SpecialKind::kLinkEnd:
      if (s.html_open) {
        // HyperTeX marks only the ends of a link's baseline: it takes a line of text's height.
        const int above = Saturate<int>(std::round(7.5 * px_per_bp)),
                  below = Saturate<int>(std::round(2.5 * px_per_bp));
        PageLink l = s.html_link;
        l.left = std::min(s.html_x, x);
        l.right = std::max(s.html_x, x);
        // With 10 pixels to the point the box reaches 75 above the higher baseline and 25 below
        // the lower one. A link whose ends lie on two lines becomes one box around both.
        l.top = std::min(s.html_y, y) - above;
        l.bottom = std::max(s.html_y, y) + below;
        if (l.right > l.left) s.links.push_back(std::move(l));
        s.html_open = false;
      }
      break;
    case SpecialKind::kPdfLinkStart:
      s.pdf_start = true;
      // A corner left from before must not pair with this new start.
      s.pdf_corner = false;
      s.pdf_x0 = x;
      s.pdf_y0 = y;
      break;
    case SpecialKind::kPdfLinkCorner:
      s.pdf_corner = true;
      s.pdf_x1 = x;
      s.pdf_y1 = y;
      break;
    case SpecialKind::kPdfLink:
      // The link's text comes last and closes the box, so both corners must have been seen since
      // the previous link; otherwise it is dropped.
      if (s.pdf_start && s.pdf_corner) {
        PageLink l;
        l.left = std::min(s.pdf_x0, s.pdf_x1);
        l.right = std::max(s.pdf_x0, s.pdf_x1);
        l.top = std::min(s.pdf_y0, s.pdf_y1);
        l.bottom = std::max(s.pdf_y0, s.pdf_y1);
        l.target = sp.text;
        l.url = sp.url;
        if (l.right > l.left && l.bottom > l.top) s.links.push_back(std::move(l));
      }
      // Cleared whether or not a link was made, so each link needs its own start and corner.
      s.pdf_start = s.pdf_corner = false;
      break;
    case SpecialKind::kRotate:
      dc.SaveState();
      ++s.saved;
      if (!dc.TransformAbout(x, y, sp.angle, 1, 1)) Undrawn(s, "rotated boxes");
      break;
    case SpecialKind::kScale:
      if (!dc.TransformAbout(x, y, 0, sp.sx, sp.sy)) Undrawn(s, "scaled boxes");
      break;
    case SpecialKind::kRestore:
      // A restore without a save is ignored, so the page cannot undo device state set before it
      // began.
      if (s.saved > 0) {
        dc.RestoreState();
        --s.saved;
      }
      break;
    case SpecialKind::kPostScript:
      // Drawn before the page's characters (DrawPagePostScript), unless lumora.ini says not to.
      if (ps_prologue_.empty()) Undrawn(s, "PostScript specials");
      // Followed even when no PostScript is drawn: the page's characters still go where the
      // special puts them.
      FollowPlacedText(s, dc, sp, x, y, px_per_bp);
      break;
    case SpecialKind::kOther:
      // The excerpt is part of the message, so different unknown specials are listed apart, while
      // those alike in length class and first 40 bytes share one entry.
      Undrawn(s, "special \"" + Excerpt(bytes) + "\"");
      break;
    case SpecialKind::kBackground:  // drawn before the page (PaperColour)
    case SpecialKind::kPaperSize:   // taken at load (ScanSpecials)
    case SpecialKind::kAnchor:
    case SpecialKind::kPdfDest:
    case SpecialKind::kNoDrawing:
    case SpecialKind::kSource:
      break;
  }
}

}  // namespace engine
