/*
 * Stands in for a drawing surface, a trace and a prompt, so that tests can check what was asked of
 * them. Device calls are appended to one list in the order they come, and Of picks out those of
 * one kind. SetPixel and DrawBitmap also mark pixels in black; lines, rectangles and text are
 * recorded only as calls. The trace writes its events as text lines, and the prompt replays
 * prepared answers.
 */
#include "viewer/engine/testing/recording_dc.h"

#include <cstdio>

namespace engine::testing {

void RecordingDc::SetPixel(int x, int y) {
  calls.push_back(DcCall(DcCall::SetPixel, x, y));
  black.insert({x, y});
}

void RecordingDc::DrawBitmap(int x, int y, const GlyphBitmap& g) {
  DcCall c(DcCall::DrawBitmap, x, y);
  c.width = g.width;
  c.height = g.height;
  // The call keeps a pointer to the bitmap, not a copy, so the bitmap must outlive any use of it
  // through calls.
  c.bitmap = &g;
  calls.push_back(c);
  for (int r = 0; r < g.height; ++r) {
    for (int col = 0; col < g.width; ++col) {
      // Pixels lie row by row: in a bitmap 8 wide, row 2, column 3 is entry 19, and drawn at (10,
      // 20) it marks (13, 22). Zero entries leave black as it was.
      if (g.pixels[static_cast<size_t>(r) * g.width + col]) black.insert({x + col, y + r});
    }
  }
}

void RecordingDc::SelectPen(Rgb color) {
  DcCall c(DcCall::SelectPen);
  c.color = color;
  calls.push_back(c);
}

void RecordingDc::MoveTo(int x, int y) { calls.push_back(DcCall(DcCall::MoveTo, x, y)); }
void RecordingDc::LineTo(int x, int y) { calls.push_back(DcCall(DcCall::LineTo, x, y)); }

void RecordingDc::Rectangle(int left, int top, int right, int bottom) {
  calls.push_back(DcCall(DcCall::Rectangle, left, top, right, bottom));
}

void RecordingDc::SelectFont(const LogFont& font) {
  DcCall c(DcCall::SelectFont);
  c.font = font;
  calls.push_back(c);
  selected = font;
}

void RecordingDc::TextOut(int x, int y, std::string_view bytes) {
  DcCall c(DcCall::TextOut, x, y);
  c.text = std::string(bytes);
  // The text call carries the font selected last, so a test need not search back for the
  // SelectFont before it.
  c.font = selected;
  calls.push_back(c);
}

TextMetrics RecordingDc::GetTextMetrics() {
  calls.push_back(DcCall(DcCall::GetTextMetrics));
  return metrics;
}

void RecordingDc::SetBackgroundTransparent() { calls.push_back(DcCall(DcCall::SetBackgroundTransparent)); }
void RecordingDc::SetTextAlignBaseline() { calls.push_back(DcCall(DcCall::SetTextAlignBaseline)); }

std::vector<DcCall> RecordingDc::Of(DcCall::Kind kind) const {
  std::vector<DcCall> out;
  for (const DcCall& c : calls) {
    if (c.kind == kind) out.push_back(c);
  }
  return out;
}

namespace {
std::string Hex(std::string_view bytes) {
  std::string s;
  char b[3];
  // As unsigned char, a byte such as e9 prints as two digits without sign extension; b holds these
  // and the ending null.
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}
}  // namespace

void RecordingTrace::Page(int number) { lines.push_back("page " + std::to_string(number)); }

void RecordingTrace::Char(int32_t fontn, int code, int x, int y, int32_t h, int32_t v) {
  chars.push_back({fontn, code, x, y, h, v});
  lines.push_back("char " + std::to_string(fontn) + " " + std::to_string(code) + " " + std::to_string(x) +
                  " " + std::to_string(y) + " " + std::to_string(h) + " " + std::to_string(v));
}

void RecordingTrace::Text(std::string_view bytes, int x, int y, int32_t h, int32_t v) {
  lines.push_back("text " + Hex(bytes) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                  std::to_string(h) + " " + std::to_string(v));
}

void RecordingTrace::Rule(int x, int y, int wpx, int hpx, int32_t h, int32_t v) {
  lines.push_back("rule " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(wpx) + " " +
                  std::to_string(hpx) + " " + std::to_string(h) + " " + std::to_string(v));
}

bool ScriptedPrompt::AskReplacement(const std::string& cap, const std::string& prompt, std::string& path) {
  caption = cap;
  prompts.push_back(prompt);
  offered.push_back(path);
  // The question is recorded even when the answers have run out; path then stays as it was.
  if (next_ >= answers_.size()) return false;
  path = answers_[next_++];
  return true;
}

}  // namespace engine::testing
