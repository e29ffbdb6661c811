// The page renderer and glyph drawing of the engine.
#include <algorithm>
#include <cmath>
#include <string>

#include "big5/marker.h"
#include "big5/trail_escape.h"
#include "dvi/commands.h"
#include "viewer/engine/drift.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/engine_state.h"
#include "viewer/engine/numbers.h"

namespace engine {
namespace {

// The codes that TrueType versions of TeX fonts hold away from the control range.
uint8_t TrueTypeCode(int c) {
  // Codes 0 to 9 go to 161 to 170 and codes 10 to 32 to 173 to 195, so 171 and 172 stay unused.
  // Code 12, for instance, becomes 175. Any code not listed keeps its low eight bits.
  if (c >= 0 && c <= 9) return static_cast<uint8_t>(c + 161);
  if (c >= 10 && c <= 32) return static_cast<uint8_t>(c + 163);
  if (c == 127) return 196;
  return static_cast<uint8_t>(c);
}

// The number after the leading letters of a font name (10 for cmr10), within its first namelen bytes.
int16_t NameSize(const std::string& name, size_t namelen) {
  const size_t n = std::min(name.size(), namelen);
  size_t i = 0;
  while (i < n && ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z'))) ++i;
  // The cap at 32767 is applied after every digit, so a long run of digits can overflow neither
  // this sum nor the 16-bit result. "cmbx12" gives 1, then 12. A name without digits gives 0,
  // which makes SelectFont's Chinese advance 0 too.
  int32_t size = 0;
  for (; i < n && name[i] >= '0' && name[i] <= '9'; ++i)
    size = std::min<int32_t>(size * 10 + (name[i] - '0'), 32767);
  return static_cast<int16_t>(size);
}

// The M at `m_at` is hidden when a movement command (or none) and then a special of two bytes follow:
// they make a Chinese character. The special's own two bytes may be cut off at the end of the page.
// Gives the movement.
bool MarkerAhead(const dvi::ByteReader& r, int64_t m_at, const Registers& reg, int32_t& movement) {
  big5::MarkerParts m;
  if (!big5::MatchMarker(r.data() + m_at, r.size() - m_at, m, big5::MarkerExtent::kUpToLength)) return false;
  const uint8_t c = r.byte(m_at + 1);
  // w0 and x0 carry no operand and repeat their register. Any other movement holds its distance in
  // the bytes after the opcode: one of three bytes in all has a two-byte operand. The registers
  // are only read here; Interpret sets them when it comes to the command itself.
  movement = m.move_length == 0 ? 0
             : c == dvi::w0     ? reg.w
             : c == dvi::x0     ? reg.x
                                : r.signed_n(m_at + 2, m.move_length - 1);
  return true;
}

// Every glyph of a font and of the local fonts of a virtual font.
void DecodeFontTree(LoadedFont& f) {
  if (f.pk) f.pk->DecodeAll();
  if (f.glyphs) f.glyphs->DecodeAll();
  for (const auto& local : f.vf_fonts) DecodeFontTree(*local);
}

// Clamps where a plain narrowing would wrap: 40000 becomes 32767, not -25536. DrawChar also uses
// it as a range test, by comparing a value with its clipped self.
int Clip16(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

// Shared by Paint and PaintPage. It writes only to the state it is given, which lets the const
// PaintPage use it on a copy.
void Engine::BeginPage(PaintState& s, DeviceContext& dc) const {
  s.printing = printing_active_;
  dc.SetBackgroundTransparent();
  if (!s.printing) {
    // The lower and right edges of the paper are drawn on screen only. At 600 dpi a width of 8.5
    // puts the right edge at pixel 5100.
    const int pw = Saturate<int>(std::trunc(dpi * paper_w_));
    const int ph = Saturate<int>(std::trunc(dpi * paper_h_));
    dc.SelectPen({255, 0, 0});
    dc.MoveTo(0, ph);
    dc.LineTo(pw, ph);
    dc.LineTo(pw, 0);
    dc.SelectPen({0, 0, 0});
  }
}

// Paints page `curpagen` from the bytes in state_->pagebuf, so the page has to be loaded first, as
// PreparePages does. A negative number draws nothing; one equal to `pagecount` gets the paper's
// edges and the caption but no content.
void Engine::Paint(DeviceContext& dc) {
  if (curpagen < 0) return;
  PaintState& s = state_->paint;
  BeginPage(s, dc);
  if (curpagen == pagecount) {
    caption_ = "Lumora:" + current_file_name_;
    return;
  }
  if (curpagen > pagecount) return;
  if (trace_) trace_->Page(curpagen + 1);
  // False means that the page broke off at a malformed place. What was drawn before it stays, and
  // its links and undrawn characters are still taken over; only the caption is left as it was.
  const bool whole = Interpret(s, trace_, dc, state_->pagebuf);
  EndSpecials(s, dc);
  links_ = s.links;
  undrawn_ = s.undrawn;
  if (whole) caption_ = "Lumora:" + current_file_name_;
}

std::vector<PreparedPage> Engine::PreparePages(int first, int last, DeviceContext& dc) {
  // Painting then only reads the fonts.
  for (const auto& f : state_->loaded) DecodeFontTree(*f);
  PaintTrace* const trace = trace_;
  trace_ = nullptr;
  preparing_ = true;
  std::vector<PreparedPage> pages;
  for (int n = first; n <= last; ++n) {
    curpagen = n;
    if (LoadPage(n) != 1) break;
    PreparedPage& p = pages.emplace_back();
    p.index = n;
    p.bytes = state_->pagebuf;
    // A page starts with an empty stack: the copy keeps none, which a deep stack would make large.
    PaintState start = state_->paint;
    start.dvistack = {};
    p.start = std::make_shared<const PaintState>(std::move(start));
    Paint(dc);
  }
  trace_ = trace;
  preparing_ = false;
  return pages;
}

// Works on its own copy of the prepared state and leaves the engine's links, caption and trace
// alone. `undrawn` may be null.
void Engine::PaintPage(const PreparedPage& page, DeviceContext& dc, UndrawnList* undrawn) const {
  PaintState s = *page.start;
  // PreparePages emptied the stack, and Interpret takes its size as the depth limit: without this
  // line the first push would end the page.
  s.dvistack.assign(dv_.stackdepth, Registers{});
  BeginPage(s, dc);
  Interpret(s, nullptr, dc, page.bytes);
  EndSpecials(s, dc);
  if (undrawn) *undrawn = s.undrawn;
}

bool Engine::Interpret(PaintState& s, PaintTrace* trace, DeviceContext& dc,
                       const std::vector<uint8_t>& page) const {
  const dvi::ByteReader r(page);
  s.sp = 0;
  s.chinese = false;
  s.links.clear();
  s.undrawn.clear();
  s.html_open = s.pdf_start = s.pdf_corner = false;
  s.saved = 0;
  s.placed = PlacedText{};
  if (!r.has(0, 1) || r.byte(0) != dvi::bop) return false;
  PaperColour(s, dc, page);
  if (!s.ps_program && !ps_prologue_.empty() && !preparing_) DrawPagePostScript(s, dc, page);
  s.reg = Registers{};
  s.reg.h = Saturate<int32_t>(std::trunc(settings_.hoff * 72.27 * 65536));
  s.reg.v = Saturate<int32_t>(std::trunc(settings_.voff * 72.27 * 65536));
  Registers& g = s.reg;
  // Exact positions count pixels from the DVI origin, as TeX's tools do, and add the offsets' pixels.
  const Drift drift = exact_ ? Drift(dv_.num, dv_.den, dv_.mag, dpi) : Drift();
  const Drift* const exact = exact_ ? &drift : nullptr;
  const int32_t h0 = g.h, v0 = g.v;
  const int64_t ox = drift.PixelRound(h0), oy = drift.PixelRound(v0);
  s.fontspace = 0;
  const auto px = [&] { return exact ? Clip16(ox + g.hh) : ToPixels(g.h); };
  const auto py = [&] { return exact ? Clip16(oy + g.vv) : ToPixels(g.v); };
  const auto dh = [&] { return Wrap(static_cast<int64_t>(g.h) - h0); };
  const auto dv = [&] { return Wrap(static_cast<int64_t>(g.v) - v0); };
  // A character's or a set rule's advance of q units, `pixels` of them with exact positions.
  const auto advance = [&](int32_t q, int32_t pixels) {
    if (exact) g.hh = drift.AfterAdvance(g.hh, dh(), q, pixels);
    g.h = AddWrap(g.h, q);
  };
  const auto right = [&](int32_t p) {
    if (exact) g.hh = drift.AfterRight(g.hh, dh(), p, s.fontspace);
    g.h = AddWrap(g.h, p);
  };
  const auto down = [&](int32_t p) {
    if (exact) g.vv = drift.AfterDown(g.vv, dv(), p, s.fontspace);
    g.v = AddWrap(g.v, p);
  };
  int32_t pixels = 0;
  int64_t pos = 45;
  dvi::Command c;
  while (pos < r.size()) {
    if (!dvi::DecodeCommand(r, pos, c)) return false;
    const uint8_t op = c.op;
    switch (c.kind) {
      case dvi::Kind::SetChar:
        if (op == big5::kMarkerLetter && MarkerAhead(r, pos, g, s.movement)) {
          s.chinese = true;
          s.mwidth = DrawChar(s, trace, dc, px(), py(), big5::kMarkerLetter, exact, &s.mpixels);
        } else if (op == dvi::set1 && c.value == big5::kMarkerLetter && r.has(pos + 2, 1) &&
                   r.byte(pos + 2) == dvi::xxx1) {
          s.chinese = true;
          s.movement = 0;
          s.mwidth = DrawChar(s, trace, dc, px(), py(), big5::kMarkerLetter, exact, &s.mpixels);
        } else if (op <= dvi::set1) {
          const int32_t q = DrawChar(s, trace, dc, px(), py(), c.value, exact, &pixels);
          advance(q, pixels);
        } else if (op == dvi::set1 + 1) {
          // A two-byte character, drawn with the current font's Chinese face in the file's byte order.
          const std::string bytes{static_cast<char>(r.byte(pos + 1)), static_cast<char>(r.byte(pos + 2))};
          const int x = px(), y = py();
          dc.SelectFont(s.chineselogfont);
          dc.TextOut(x, y, bytes);
          if (trace) trace->Text(bytes, x, y, g.h, g.v);
          advance(s.chineseadvance, drift.PixelRound(s.chineseadvance));
        }
        break;
      case dvi::Kind::PutChar:
        if (op == dvi::put1) {
          DrawChar(s, trace, dc, px(), py(), c.value, exact, &pixels);
        } else if (op == dvi::put1 + 1) {
          const std::string bytes{static_cast<char>(r.byte(pos + 1)), static_cast<char>(r.byte(pos + 2))};
          const int x = px(), y = py();
          dc.TextOut(x, y, bytes);
          if (trace) trace->Text(bytes, x, y, g.h, g.v);
        }
        break;
      case dvi::Kind::SetRule:
        DrawRule(s, trace, dc, px(), py(), c.a, c.b, exact);
        advance(c.b, drift.RulePixels(c.b));
        break;
      case dvi::Kind::PutRule:
        DrawRule(s, trace, dc, px(), py(), c.a, c.b, exact);
        break;
      case dvi::Kind::Nop:
      case dvi::Kind::Eop:
      case dvi::Kind::FntDef:
        break;
      case dvi::Kind::Push:
        // A page deeper than its postamble's stack depth is malformed: it ends there.
        if (s.sp < 0 || static_cast<size_t>(s.sp) >= s.dvistack.size()) return false;
        s.dvistack[static_cast<size_t>(s.sp++)] = g;
        break;
      case dvi::Kind::Pop:
        if (s.sp <= 0) return false;
        g = s.dvistack[static_cast<size_t>(--s.sp)];
        break;
      case dvi::Kind::Right:
        if (!s.chinese) right(c.value);
        break;
      case dvi::Kind::W:
        if (!c.uses_register) g.w = c.value;
        if (!s.chinese) right(g.w);
        break;
      case dvi::Kind::X:
        if (!c.uses_register) g.x = c.value;
        if (!s.chinese) right(g.x);
        break;
      case dvi::Kind::Down:
        down(c.value);
        break;
      case dvi::Kind::Y:
        if (!c.uses_register) g.y = c.value;
        down(g.y);
        break;
      case dvi::Kind::Z:
        if (!c.uses_register) g.z = c.value;
        down(g.z);
        break;
      case dvi::Kind::Fnt:
        SelectFont(s, dc, c.value);
        break;
      case dvi::Kind::Xxx:
        if (op == dvi::xxx1 && c.payload_length == 2 && s.chinese) {
          const std::string bytes{static_cast<char>(r.byte(c.payload)),
                                  static_cast<char>(big5::UnescapeTrail(r.byte(c.payload + 1)))};
          const int x = px(), y = py();
          dc.SelectFont(s.chineselogfont);
          dc.TextOut(x, y, bytes);
          if (trace) trace->Text(bytes, x, y, g.h, g.v);
          if (exact) {
            // As TeX's tools take the hidden M and the movement after it.
            advance(s.mwidth, s.mpixels);
            right(s.movement);
          } else {
            g.h = AddWrap(g.h, AddWrap(s.mwidth, s.movement));
          }
          s.chinese = false;
        } else {
          const auto* bytes = reinterpret_cast<const char*>(r.data() + c.payload);
          const std::string_view special(bytes, static_cast<size_t>(c.payload_length));
          if (trace) trace->Special(special, px(), py(), g.h, g.v);
          DoSpecial(s, dc, special, px(), py());
        }
        break;
      case dvi::Kind::Bop:
      case dvi::Kind::Pre:
      case dvi::Kind::Post:
      case dvi::Kind::PostPost:
      case dvi::Kind::Undefined:
        return false;
    }
    pos += c.length;
  }
  return true;
}

void Engine::DrawRule(const PaintState& s, PaintTrace* trace, DeviceContext& dc, int x, int y, int32_t a,
                      int32_t b, const Drift* exact) const {
  // A rule without height or width is neither drawn nor traced.
  if (a <= 0 || b <= 0) return;
  // Without exact positions a thin rule gets at least one pixel, or it would vanish. The rule's
  // reference point is its lower left corner, so the rectangle runs upwards from y.
  const int wpx = exact ? Clip16(exact->RulePixels(b)) : std::max<int32_t>(ToPixels(b), 1);
  const int hpx = exact ? Clip16(exact->RulePixels(a)) : std::max<int32_t>(ToPixels(a), 1);
  dc.Rectangle(x, y, x + wpx, y - hpx);
  if (trace) trace->Rule(x, y, wpx, hpx, s.reg.h, s.reg.v);
}

void Engine::SelectFont(PaintState& s, DeviceContext& dc, int32_t number) const {
  s.curfontn = number;
  // Font numbers are compared whole: TeX writes them in 32 bits, and a 16-bit key would miss 65537
  // or take font 1 for it.
  for (const auto& f : state_->loaded) {
    if (f->rec.fontn == number) {
      s.font = f;
      // The number in a Computer Modern name is its design size; today's names carry none (ec-lmr10),
      // one of hundredths (ecrm2488) or another number (ptmr7t), where the design size itself serves.
      const int16_t namesize = NameSize(f->rec.name, f->rec.namelen);
      const double design = f->rec.designsize / 65536.0;
      s.chinesepoints = std::abs(namesize - design) <= 1 ? static_cast<double>(namesize) : design;
      s.fontspace = Drift::FontSpace(f->rec.atsize);
      break;
    }
  }
  if (s.font) {
    const dvi::TexFont& f = s.font->rec;
    s.chineseadvance = Round<int32_t>(f.atsize * 0.9636 / f.designsize * s.chinesepoints * 65536);
    s.chinesesize = Round<int16_t>((16.0 * s.chinesepoints + 5) * dpi / 120 / 10 * dv_.mag / 1000 * f.atsize /
                                   f.designsize);
    s.chineselogfont.facename = f.facename;
    s.chineselogfont.height = Saturate<int>(s.chinesesize * f.heightscale);
    s.chineselogfont.width = Saturate<int>(s.chinesesize * f.heightscale / 2 * f.widthscale);
    s.chineselogfont.weight = f.weight;
    s.chineselogfont.italic = f.italic;
    s.fontlogfont.facename = f.name;
    if (f.truetype)
      s.fontlogfont.height = Saturate<int>(dpi / 96 * f.ttheight * dv_.mag / 1000 * f.atsize / f.designsize);
  }
  dc.SetTextAlignBaseline();
}

// Draws one character and returns its advance in DVI units without moving the registers; set and
// put differ only in what the caller does with the result. `pixels` is filled in exact mode and
// must not be null then.
int32_t Engine::DrawChar(PaintState& s, PaintTrace* trace, DeviceContext& dc, int x, int y, int code,
                         const Drift* exact, int32_t* pixels) const {
  if (pixels) *pixels = 0;
  if (!s.font) return 0;  // no font selected yet on this document
  const LoadedFont& font = *s.font;
  const dvi::TexFont& f = font.rec;
  const bool hidden = s.chinese && code == big5::kMarkerLetter;
  if (f.truetype) {
    if (!hidden) {
      dc.SelectFont(s.fontlogfont);
      dc.SetTextAlignBaseline();
      dc.TextOut(x, y, std::string(1, static_cast<char>(TrueTypeCode(code))));
      if (trace) trace->Char(s.curfontn, code, x, y, s.reg.h, s.reg.v);
    }
    // Codes outside the TFM's range, or without a width entry, do not move.
    const int64_t i = static_cast<int64_t>(code) - f.firstchar;
    if (i < 0 || i >= static_cast<int64_t>(f.widthindex.size())) return 0;
    const size_t wi = f.widthindex[static_cast<size_t>(i)];
    if (wi >= f.tfmwidths.size()) return 0;
    // A TFM width counts in 2^20ths of the design size; dividing by 16 leaves 65536ths, which are
    // scaled points once multiplied by the size. A width of 524288 in a 10-point font gives
    // 327680, or 5 points.
    const auto w =
        Saturate<int32_t>(std::trunc(f.tfmwidths[wi] / 16.0 * f.tfmdesign * f.atsize / f.designsize));
    if (exact) *pixels = exact->PixelRound(w);
    return w;
  }
  if (font.vf) return DrawVirtualChar(s, trace, dc, x, y, code, exact, pixels);
  const PkGlyph* glyph = font.pk ? font.pk->Glyph(code) : font.glyphs ? font.glyphs->Glyph(code) : nullptr;
  if (!glyph) {
    NoteUndrawn(f.name, code);
    return exact ? 0 : -1;
  }
  if (!hidden) {
    const int64_t left = static_cast<int64_t>(x) - glyph->hoff, top = static_cast<int64_t>(y) - glyph->voff;
    // A bitmap outside the 16-bit range is left out, since clipping would put it in the wrong
    // place. The character is traced all the same, as is one with an empty bitmap.
    if (glyph->bitmap.width > 0 && left == Clip16(left) && top == Clip16(top)) {
      dc.DrawBitmap(static_cast<int>(left), static_cast<int>(top), glyph->bitmap);
    }
    if (trace) trace->Char(s.curfontn, code, x, y, s.reg.h, s.reg.v);
  }
  if (exact) {
    const int32_t w = Drift::ScaledWidth(glyph->tfm, f.atsize);
    *pixels = exact->PixelRound(w);
    return w;
  }
  // Pixels back to DVI units; the constant is 72.27 * 65536 * 1000. A dx of 50 at 600 dpi and
  // magnification 1000 gives 394690.
  return Saturate<int32_t>(std::trunc(glyph->dx * 4736286720.0 / dv_.mag / dpi));
}

}  // namespace engine
