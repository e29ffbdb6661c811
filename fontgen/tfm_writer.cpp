/*
 * Builds and reads TeX font metrics as big-endian words. WriteSubfontTfm lays out one fixed table
 * whose 256 characters share a single set of sizes, taken from a SubfontMetrics that
 * MetricsFromBox can fill from a font's vertical box, and stamps it with SubfontChecksum.
 * TfmCharWidth goes the other way and finds one character's width in the bytes of a file.
 */
#include "fontgen/tfm_writer.h"

#include <cmath>

#include "dvi/bytes.h"

namespace fontgen {

namespace {

constexpr int kChars = 256;
constexpr int kHeaderWords = 2;  // checksum, design size
constexpr int kParams = 7;       // slant, space, stretch, shrink, x-height, quad, extra space

int32_t FixWord(double value) { return static_cast<int32_t>(std::lround(value * (1 << 20))); }

void Put2(std::string& out, int v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

void Put4(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

// With ymin -200, ymax 824 and unitsperem 1024 the box is 1 em high, so depth is 209715 and height
// 838861 (0.2 and 0.8 times 2^20, rounded). unitsperem must not be 0.
SubfontMetrics MetricsFromBox(int ymin, int ymax, int unitsperem) {
  SubfontMetrics m;
  m.depth = FixWord(0.2);
  m.height = FixWord(static_cast<double>(ymax - ymin) / unitsperem - 0.2);
  if (m.height < 0) m.height = 0;
  return m;
}

bool TfmCharWidth(std::span<const uint8_t> tfm, int code, int32_t& width, std::string& error) {
  const dvi::ByteReader file(tfm);
  if (!file.has(0, 24)) {
    error = "too short for a TFM file";
    return false;
  }
  const int64_t lf = file.uint2(0), lh = file.uint2(2), bc = file.uint2(4), ec = file.uint2(6);
  const int64_t nw = file.uint2(8);
  if (lf * 4 > static_cast<int64_t>(tfm.size()) || bc > ec + 1 || ec > 255) {
    error = "not a TFM file";
    return false;
  }
  if (code < bc || code > ec) {
    error = "no character " + std::to_string(code);
    return false;
  }
  // With lh 2, bc 0 and ec 255, character 65 has its info word at 24 + 4 * 67 = 292, and the width
  // table starts at 24 + 4 * 258 = 1056.
  const int64_t info = 24 + 4 * (lh + code - bc);
  const int64_t widths = 24 + 4 * (lh + ec - bc + 1);
  if (!file.has(info, 4)) {
    error = "not a TFM file";
    return false;
  }
  const int64_t index = file.byte(info);
  // Width index 0 marks a character that does not exist, so a code between bc and ec can still be
  // missing.
  if (index == 0 || index >= nw || !file.has(widths + 4 * index, 4)) {
    error = "no character " + std::to_string(code);
    return false;
  }
  width = file.long4(widths + 4 * index);
  return true;
}

uint32_t SubfontChecksum(const SubfontMetrics& metrics, const std::string& name) {
  // FNV-1a over the name and the four fix_words.
  uint32_t h = 2166136261u;
  auto mix = [&h](uint8_t b) { h = (h ^ b) * 16777619u; };
  for (const char c : name) mix(static_cast<uint8_t>(c));
  for (const int32_t v : {metrics.width, metrics.height, metrics.depth, metrics.designsize})
    for (int shift = 24; shift >= 0; shift -= 8) mix(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
  return h == 0 ? 1 : h;  // 0 would tell drivers not to compare
}

std::string WriteSubfontTfm(const SubfontMetrics& metrics, const std::string& name) {
  const int nw = 2, nh = 2, nd = 2, ni = 1;
  // The 6 words hold the twelve 16-bit counts written first; the sum is 278 words, or 1112 bytes,
  // and must match what is written below.
  const int lf = 6 + kHeaderWords + kChars + nw + nh + nd + ni + kParams;
  std::string out;
  out.reserve(static_cast<size_t>(lf) * 4);
  for (const int v : {lf, kHeaderWords, 0, kChars - 1, nw, nh, nd, ni, 0, 0, 0, kParams}) Put2(out, v);
  Put4(out, SubfontChecksum(metrics, name));
  Put4(out, static_cast<uint32_t>(metrics.designsize));
  // Every character: width 1, height 1, depth 1, no italic correction, no tag.
  for (int c = 0; c < kChars; ++c) Put4(out, 0x01110000u);
  // Entry 0 of each table has to be 0, so the shared sizes sit at index 1; the last 0 is the lone
  // italic correction.
  for (const int32_t v : {0, metrics.width, 0, metrics.height, 0, metrics.depth, 0})
    Put4(out, static_cast<uint32_t>(v));
  // Parameters: upright, no interword space of its own (the marker macros set the glue), quad 1 em.
  for (const int32_t v : {0, 0, 0, 0, 0, 1 << 20, 0}) Put4(out, static_cast<uint32_t>(v));
  return out;
}

}  // namespace fontgen
