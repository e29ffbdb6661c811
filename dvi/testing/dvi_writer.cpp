/*
 * Builds a DVI file in memory by appending opcodes and big-endian parameters to out_. The first
 * BeginPage, or Bytes when there are no pages, puts the preamble in front; the page methods append
 * after it; Bytes then adds the postamble from the queued font items and the recorded page
 * offsets. Each offset is the size of out_ just before its command is written. Parameters are
 * written as given, so a test can make broken files too.
 */
#include "dvi/testing/dvi_writer.h"

#include <cstdio>

#include "dvi/opcodes.h"

namespace dvi::testing {

// Writes the low `width` bytes, highest first, and drops the rest; negative values come out in
// two's complement, so Number(-2, 2) gives FF FE.
void DviWriter::Number(int64_t v, int width) {
  for (int i = width - 1; i >= 0; --i)
    out_.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

static int WidthOf(uint32_t v) { return v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4; }

// An empty out_ means that nothing is written yet. Set num, den, mag and comment before the first
// page: a later change of the units reaches only the postamble. The comment's length is one byte,
// so it can count up to 255.
void DviWriter::EnsurePreamble() {
  if (!out_.empty()) return;
  out_.push_back(pre);
  out_.push_back(pre_id);
  Number(num, 4);
  Number(den, 4);
  Number(mag, 4);
  out_.push_back(static_cast<uint8_t>(comment.size()));
  out_.insert(out_.end(), comment.begin(), comment.end());
}

void DviWriter::BeginPage(int32_t c0) {
  EnsurePreamble();
  // Read before this page is added, so it is the previous page's offset, or -1 on the first. With
  // the default comment the first bop is at 15 + 16 = 31.
  int32_t prev = bops_.empty() ? -1 : bops_.back();
  bops_.push_back(static_cast<int32_t>(out_.size()));
  out_.push_back(bop);
  Number(c0 == -1 ? static_cast<int32_t>(bops_.size()) : c0, 4);
  for (int i = 1; i < 10; ++i) Number(0, 4);
  Number(prev, 4);
}

void DviWriter::EndPage() { out_.push_back(eop); }

void DviWriter::SetChar(uint32_t code) {
  if (code < 128) {
    out_.push_back(static_cast<uint8_t>(code));
  } else {
    // set1 to set4 are consecutive opcodes: 0x102 needs w = 2, which gives set1 + 1 and then 01
    // 02.
    int w = WidthOf(code);
    out_.push_back(static_cast<uint8_t>(set1 + w - 1));
    Number(code, w);
  }
}

void DviWriter::PutChar(uint32_t code) {
  int w = WidthOf(code);
  out_.push_back(static_cast<uint8_t>(put1 + w - 1));
  Number(code, w);
}

void DviWriter::SetRule(int32_t height, int32_t width) {
  out_.push_back(set_rule);
  Number(height, 4);
  Number(width, 4);
}

void DviWriter::PutRule(int32_t height, int32_t width) {
  out_.push_back(put_rule);
  Number(height, 4);
  Number(width, 4);
}

void DviWriter::Push() { out_.push_back(push); }
void DviWriter::Pop() { out_.push_back(pop); }

// The amount must fit the chosen width as a signed number: 128 in one byte reads back as -128.
void DviWriter::Right(int32_t amount, int width) {
  out_.push_back(static_cast<uint8_t>(right1 + width - 1));
  Number(amount, width);
}

void DviWriter::Down(int32_t amount, int width) {
  out_.push_back(static_cast<uint8_t>(down1 + width - 1));
  Number(amount, width);
}

void DviWriter::Move(uint8_t op, int32_t amount) {
  out_.push_back(op);
  Number(amount, kParamLength[op]);
}

void DviWriter::Font(int32_t fontn) {
  if (fontn >= 0 && fontn < 64) {
    out_.push_back(static_cast<uint8_t>(fnt_num_0 + fontn));
  } else {
    // A negative number takes all four bytes to keep its sign: -5 becomes FF FF FF FB.
    int w = fontn < 0 ? 4 : WidthOf(static_cast<uint32_t>(fontn));
    out_.push_back(static_cast<uint8_t>(fnt1 + w - 1));
    Number(fontn, w);
  }
}

void DviWriter::Special(const std::string& bytes, int width) {
  out_.push_back(static_cast<uint8_t>(xxx1 + width - 1));
  Number(static_cast<int64_t>(bytes.size()), width);
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void DviWriter::WriteFontDef(const FontSpec& f) {
  int w = f.fontn < 0 ? 4 : WidthOf(static_cast<uint32_t>(f.fontn));
  out_.push_back(static_cast<uint8_t>(fnt_def1 + w - 1));
  Number(f.fontn, w);
  Number(f.checksum, 4);
  Number(f.atsize, 4);
  Number(f.designsize, 4);
  out_.push_back(static_cast<uint8_t>(f.area.size()));
  out_.push_back(static_cast<uint8_t>(f.name.size()));
  out_.insert(out_.end(), f.area.begin(), f.area.end());
  out_.insert(out_.end(), f.name.begin(), f.name.end());
}

void DviWriter::DefineFont(const FontSpec& f) { WriteFontDef(f); }

void DviWriter::Marker(uint8_t lead, uint8_t trail, int32_t kern) {
  out_.push_back('M');
  if (kern != 0) Right(kern, 4);
  out_.push_back(xxx1);
  out_.push_back(2);
  out_.push_back(lead);
  out_.push_back(trail);
}

void DviWriter::Raw(const std::vector<uint8_t>& bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> DviWriter::Bytes(const Finish& f) {
  EnsurePreamble();
  postloc_ = static_cast<int32_t>(out_.size());
  out_.push_back(post);
  // The flag decides, not the value, so even 0 can be written as the pointer.
  Number(f.has_prevloc_override ? f.prevloc_override : (bops_.empty() ? -1 : bops_.back()), 4);
  Number(num, 4);
  Number(den, 4);
  Number(mag, 4);
  Number(maxhd, 4);
  Number(maxwidth, 4);
  Number(stackdepth, 2);
  Number(f.pagecount ? *f.pagecount : static_cast<int64_t>(bops_.size()), 2);
  for (const PostItem& item : post_) {
    if (item.nop) {
      out_.push_back(nop);
    } else {
      WriteFontDef(item.font);
    }
  }
  postpostloc_ = static_cast<int32_t>(out_.size());
  out_.push_back(post_post);
  Number(postloc_, 4);
  out_.push_back(f.id);
  for (int i = 0; i < f.trailer; ++i) out_.push_back(kTrailer);
  return out_;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs first, so the file is closed even after a short write; its result counts because
  // buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace dvi::testing
