// The font kinds beyond the design's PK and TrueType-drawn fonts: virtual fonts, Type 1 fonts through
// the map files, and fonts left out; and the drawing of a virtual font's packets.
#include <algorithm>
#include <cmath>

#include "dvi/commands.h"
#include "dvi/config_line.h"
#include "io/whole_file.h"
#include "viewer/engine/drift.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/engine_state.h"
#include "viewer/engine/font_map.h"
#include "viewer/engine/font_search.h"
#include "viewer/engine/numbers.h"
#include "viewer/engine/tfm.h"
#include "viewer/engine/type1_font.h"

namespace engine {
namespace {

// A packet's dimension: a fix_word of the virtual font's at size, scaled as TeX's DVI tools scale it.
int32_t ScalePacket(int32_t fix, int32_t atsize) {
  // Values from -16 up to but not including 16, with 1.0 stored as 2^20, go through Drift's
  // scaling: 524288 (0.5) at size 655360 gives 327680. Larger ones are multiplied in floating
  // point, since the product may not fit 32 bits.
  if (fix >= -(int32_t{16} << 20) && fix < (int32_t{16} << 20)) return Drift::ScaledWidth(fix, atsize);
  return Saturate<int32_t>(std::round(static_cast<double>(fix) * atsize / (1 << 20)));
}

}  // namespace

// A DVI unit is num/den of 10^-7 m, 254000 of which make an inch, and mag counts in thousandths.
// With num 25400000, den 473628672, mag 1000 and 600 dpi, a size of 655360 (10 points) comes to
// about 83.02 pixels. dpi stands first because it is a double, which keeps the divisions out of
// integer arithmetic.
double Engine::PixelsPerUnit() const { return dpi * dv_.num / 254000.0 / dv_.den * dv_.mag / 1000.0; }

// The finder is asked just when the first read gives -1; another failure of the file in tfmdir
// stands. `why` has a meaning only when the result is false.
bool Engine::FontWidths(const dvi::TexFont& f, std::vector<int32_t>& widths, std::vector<uint8_t>& index,
                        uint8_t& firstchar, std::string& why) const {
  uint32_t checksum = 0;
  double design = 0;
  const std::string path = dvi::JoinPath(settings_.tfmdir, f.name + ".tfm");
  int rc = ReadTfm(path, checksum, widths, index, design, firstchar, &why);
  if (rc == -1 && finder_) {
    const std::string found = finder_->FindTfm(f.name);
    if (!found.empty()) rc = ReadTfm(found, checksum, widths, index, design, firstchar, &why);
  }
  if (rc != 0 && why.empty()) why = "no TFM file " + f.name + ".tfm";
  return rc == 0;
}

// Reads the VF, then loads its local fonts through LoadFontFiles, which may come back here one
// level deeper. On a failure `out.vf_fonts` may already hold some local fonts, while `out.vf` is
// still unset.
int Engine::LoadVirtualFont(dvi::TexFont& f, LoadedFont& out, const std::string& path, int depth) {
  auto vf = std::make_shared<VfFile>();
  std::vector<uint8_t> bytes;
  std::string why;
  if (!io::ReadWholeFile(path, bytes, &why) || !ReadVf(bytes, *vf, why)) {
    errorst = "Bad VF file " + path + ": " + why;
    return 0;
  }
  // Bounds the recursion, and so the stack, when a virtual font names itself directly or through
  // another.
  if (depth >= kMaxVfDepth) {
    errorst = "Virtual font " + f.name + " nests deeper than " + std::to_string(kMaxVfDepth) + " fonts";
    return 0;
  }
  // A checksum of 0 on either side means there is nothing to compare. A mismatch goes into the
  // notices and the load carries on.
  if (vf->checksum != 0 && f.checksum != 0 && vf->checksum != f.checksum) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Virtual font %s: checksum %08lx against the DVI's %08lx", f.name.c_str(),
                  static_cast<unsigned long>(vf->checksum), static_cast<unsigned long>(f.checksum));
    notices_.push_back(buf);
  }
  for (const dvi::FontDef& d : vf->fonts) {
    // The count runs on from one virtual font to the next, nested ones included: fonts with many
    // local fonts each can multiply to a great number without nesting deep.
    if (++vf_local_fonts_ > kMaxVfLocalFonts) {
      errorst = "Virtual font " + f.name + ": more than " + std::to_string(kMaxVfLocalFonts) + " local fonts";
      return 0;
    }
    dvi::TexFont local;
    static_cast<dvi::FontDef&>(local) = d;
    // The VF gives the local font's size relative to the virtual font's at size, its design size in
    // 2^-20 points: DVI units as a DVI file would have them.
    local.atsize = ScalePacket(d.atsize, f.atsize);
    // From 2^-20 to 2^-16 points: a 10 point design size, 10485760 in the VF, becomes 655360. A
    // value below 16 becomes 0 and is refused just below.
    local.designsize = d.designsize / 16;
    if (local.atsize <= 0 || local.designsize <= 0) {
      errorst = "Virtual font " + f.name + ": bad size of its font " + d.name;
      return 0;
    }
    auto sub = std::make_shared<LoadedFont>();
    // The old value is put back rather than false: when a nested virtual font is done, the outer
    // one is still loading its own local fonts.
    const bool was_local = vf_local_;
    vf_local_ = true;
    const int ok = LoadFontFiles(local, *sub, depth + 1);
    vf_local_ = was_local;
    if (!ok) return 0;
    // Moved after the load, because the loaders write to the record they are given (`truetype`,
    // for one). Its `fontn` is what a packet's font command is matched with.
    sub->rec = std::move(local);
    out.vf_fonts.push_back(std::move(sub));
  }
  out.vf = std::move(vf);
  f.truetype = 0;
  return 1;
}

// `out` is changed at the very end, so a result of 0 leaves it as it came. `errorst` is not set
// here; a bad encoding or a font that does not open leaves a notice instead.
int Engine::LoadType1Font(dvi::TexFont& f, LoadedFont& out, const FontMapEntry& entry) {
  std::vector<int32_t> widths;
  std::vector<uint8_t> index;
  uint8_t firstchar = 0;
  std::string why;
  if (!FontWidths(f, widths, index, firstchar, why)) return 0;
  Type1Setup setup;
  setup.font_file = entry.font_file;
  if (!entry.encoding_file.empty()) {
    std::vector<uint8_t> text;
    if (!io::ReadWholeFile(entry.encoding_file, text, &why)) return 0;
    setup.encoding = ParseEncoding(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    if (setup.encoding.empty()) {
      notices_.push_back("Encoding " + entry.encoding_file + " of " + f.name + " does not read; not used");
      return 0;
    }
  }
  setup.slant = entry.slant;
  setup.extend = entry.extend;
  setup.pixels_per_unit = PixelsPerUnit();
  setup.pixels_per_em = setup.pixels_per_unit * f.atsize;
  setup.atsize = f.atsize;
  setup.widths = WidthsByCode(widths, index, firstchar);
  std::unique_ptr<Type1Font> font = Type1Font::Open(std::move(setup), why);
  if (!font) {
    notices_.push_back("Type 1 font of " + f.name + ": " + why);
    return 0;
  }
  out.glyphs = std::move(font);
  f.truetype = 0;
  return 1;
}

void Engine::LoadBlankFont(dvi::TexFont& f, LoadedFont& out) {
  std::vector<int32_t> widths;
  std::vector<uint8_t> index;
  uint8_t firstchar = 0;
  std::string why;
  TfmWidths w;
  // Without a TFM either, its characters do not move: there is nothing to place them by.
  if (FontWidths(f, widths, index, firstchar, why)) w = WidthsByCode(widths, index, firstchar);
  // An earlier attempt may have left parts behind, such as the local fonts of a virtual font that
  // failed halfway. They go, so that the blank glyphs are the one kind this font has.
  out.pk.reset();
  out.vf.reset();
  out.vf_fonts.clear();
  out.glyphs = std::make_shared<BlankFont>(w, f.atsize, PixelsPerUnit());
  f.truetype = 0;
}

// Takes the lock because PaintPage may run on several threads that share this state. The set keeps
// a code once however often the pages ask for it.
void Engine::NoteUndrawn(const std::string& font, int code) const {
  const std::lock_guard<std::mutex> hold(state_->undrawn_lock);
  state_->undrawn[font].insert(code);
}

// Codes 5 and 200 missing from a font F give "Font F has no characters 5, 200; not drawn". The map
// and the sets keep names and codes sorted.
std::vector<std::string> Engine::UndrawnCharacters() const {
  const std::lock_guard<std::mutex> hold(state_->undrawn_lock);
  std::vector<std::string> lines;
  for (const auto& [font, codes] : state_->undrawn) {
    std::string line = "Font " + font + " has no character";
    line += codes.size() == 1 ? " " : "s ";
    bool first = true;
    for (int c : codes) {
      line += (first ? "" : ", ") + std::to_string(c);
      first = false;
    }
    lines.push_back(line + "; not drawn");
  }
  return lines;
}

// Plays the packet as a small DVI page of its own: registers and stack are local, while the
// current font in `s` is borrowed for the local fonts and put back at the end. A local font may
// itself be virtual.
int32_t Engine::DrawVirtualChar(PaintState& s, PaintTrace* trace, DeviceContext& dc, int x, int y, int code,
                                const Drift* exact, int32_t* pixels) const {
  // A copy, not a reference: `s.font` is replaced below, and this keeps the virtual font and its
  // packets alive meanwhile.
  const std::shared_ptr<LoadedFont> font = s.font;
  const VfFile& vf = *font->vf;
  if (code < 0 || code > 255 || !vf.packets[static_cast<size_t>(code)].present) {
    NoteUndrawn(font->rec.name, code);
    return exact ? 0 : -1;
  }
  const VfPacket& packet = vf.packets[static_cast<size_t>(code)];
  const int32_t atsize = font->rec.atsize;
  const int32_t width = ScalePacket(packet.tfm, atsize);
  // Comes before the early return below, so that the hidden M also reports its width in pixels.
  if (exact) *pixels = exact->PixelRound(width);
  if (s.chinese && code == 77) return width;  // the hidden M of a Chinese character
  // The character is traced once, as the virtual font's. The characters and rules of its packet
  // are drawn with a null trace and do not show up separately.
  if (trace) trace->Char(s.curfontn, code, x, y, s.reg.h, s.reg.v);

  // The packet's own registers, from the character's reference point; its characters move by their
  // TFM widths, and every position is rounded to pixels from that point.
  const Drift drift(dv_.num, dv_.den, dv_.mag, dpi);
  struct Regs {
    int32_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
  };
  Regs g;
  std::vector<Regs> stack;
  const bool chinese = s.chinese;
  // Otherwise a code 77 inside the packet would be taken for the hidden M and not drawn.
  s.chinese = false;
  s.font = font->vf_fonts.empty() ? nullptr : font->vf_fonts.front();
  const auto px = [&] {
    return static_cast<int>(std::clamp<int64_t>(x + int64_t{drift.PixelRound(g.h)}, -32768, 32767));
  };
  const auto py = [&] {
    return static_cast<int>(std::clamp<int64_t>(y + int64_t{drift.PixelRound(g.v)}, -32768, 32767));
  };
  const dvi::ByteReader r(packet.dvi);
  dvi::Command c;
  int32_t ignored = 0;
  for (int64_t pos = 0; pos < r.size() && dvi::DecodeCommand(r, pos, c); pos += c.length) {
    bool stop = false;
    switch (c.kind) {
      case dvi::Kind::SetChar:
      case dvi::Kind::PutChar:
        if (s.font && c.value >= 0 && c.value <= 255) {
          // `&drift` is passed even when `exact` is null, so the advance is the TFM width in DVI
          // units. The pixel width is not needed, as positions are worked out afresh from `g`.
          const int32_t q = DrawChar(s, nullptr, dc, px(), py(), c.value, &drift, &ignored);
          if (c.kind == dvi::Kind::SetChar) g.h = AddWrap(g.h, q);
        }
        break;
      case dvi::Kind::SetRule:
      case dvi::Kind::PutRule: {
        const int32_t a = ScalePacket(c.a, atsize), b = ScalePacket(c.b, atsize);
        DrawRule(s, nullptr, dc, px(), py(), a, b, exact);
        if (c.kind == dvi::Kind::SetRule) g.h = AddWrap(g.h, b);
        break;
      }
      case dvi::Kind::Push:
        // Saves the six registers but not the font, so a font chosen between push and pop stays
        // chosen.
        stack.push_back(g);
        break;
      case dvi::Kind::Pop:
        if (stack.empty()) {
          // A pop without its push ends the packet; what is drawn so far stays.
          stop = true;
        } else {
          g = stack.back();
          stack.pop_back();
        }
        break;
      case dvi::Kind::Right:
        g.h = AddWrap(g.h, ScalePacket(c.value, atsize));
        break;
      case dvi::Kind::W:
        // A command with its own operand also sets the register; one that uses the register
        // repeats the last w. X, Y and Z work alike.
        if (!c.uses_register) g.w = ScalePacket(c.value, atsize);
        g.h = AddWrap(g.h, g.w);
        break;
      case dvi::Kind::X:
        if (!c.uses_register) g.x = ScalePacket(c.value, atsize);
        g.h = AddWrap(g.h, g.x);
        break;
      case dvi::Kind::Down:
        g.v = AddWrap(g.v, ScalePacket(c.value, atsize));
        break;
      case dvi::Kind::Y:
        if (!c.uses_register) g.y = ScalePacket(c.value, atsize);
        g.v = AddWrap(g.v, g.y);
        break;
      case dvi::Kind::Z:
        if (!c.uses_register) g.z = ScalePacket(c.value, atsize);
        g.v = AddWrap(g.v, g.z);
        break;
      case dvi::Kind::Fnt: {
        // A number the VF does not define leaves the font as it was, as on a page.
        for (const auto& local : font->vf_fonts) {
          if (local->rec.fontn == c.value) {
            s.font = local;
            break;
          }
        }
        break;
      }
      case dvi::Kind::Xxx:
        if (trace) {
          const auto* bytes = reinterpret_cast<const char*>(r.data() + c.payload);
          trace->Special(std::string_view(bytes, static_cast<size_t>(c.payload_length)), px(), py(),
                         AddWrap(s.reg.h, g.h), AddWrap(s.reg.v, g.v));
        }
        break;
      case dvi::Kind::Nop:
        break;
      default:
        // fnt_def, bop, eop, pre, post and undefined opcodes have no place in a packet.
        stop = true;
        break;
    }
    if (stop) break;
  }
  // Each way out of the loop passes here, so the page goes on with the virtual font selected. The
  // advance is the packet's TFM width, wherever its commands ended.
  s.font = font;
  s.chinese = chinese;
  return width;
}

}  // namespace engine
