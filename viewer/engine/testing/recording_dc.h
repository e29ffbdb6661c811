// Device contexts for tests: one that records every call in order and keeps the black pixels it was
// asked to draw, and one that does nothing.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "viewer/engine/device_context.h"

namespace engine::testing {

struct DcCall {
  enum Kind {
    SetPixel,
    DrawBitmap,
    SelectPen,
    MoveTo,
    LineTo,
    Rectangle,
    SelectFont,
    TextOut,
    GetTextMetrics,
    SetBackgroundTransparent,
    SetTextAlignBaseline
  };
  explicit DcCall(Kind k, int x_ = 0, int y_ = 0, int x2_ = 0, int y2_ = 0)
      : kind(k), x(x_), y(y_), x2(x2_), y2(y2_) {}
  Kind kind;
  int x = 0, y = 0, x2 = 0, y2 = 0;  // Rectangle: left, top, right, bottom
  Rgb color;
  LogFont font;                         // SelectFont
  std::string text;                     // TextOut
  int width = 0, height = 0;            // DrawBitmap
  const GlyphBitmap* bitmap = nullptr;  // DrawBitmap: which bitmap object was handed over
};

class RecordingDc : public DeviceContext {
 public:
  void SetPixel(int x, int y) override;
  void DrawBitmap(int x, int y, const GlyphBitmap& g) override;
  void SelectPen(Rgb color) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Rectangle(int left, int top, int right, int bottom) override;
  void SelectFont(const LogFont& font) override;
  void TextOut(int x, int y, std::string_view bytes) override;
  TextMetrics GetTextMetrics() override;
  void SetBackgroundTransparent() override;
  void SetTextAlignBaseline() override;

  // What GetTextMetrics answers.
  TextMetrics metrics{16, 13, 3};

  std::vector<DcCall> calls;
  std::set<std::pair<int, int>> black;  // pixels blackened by SetPixel and DrawBitmap
  LogFont selected;                     // the font selected last

  std::vector<DcCall> Of(DcCall::Kind kind) const;
  void Clear() {
    calls.clear();
    black.clear();
  }
};

class NullDc : public DeviceContext {
 public:
  void SetPixel(int, int) override {}
  void DrawBitmap(int, int, const GlyphBitmap&) override {}
  void SelectPen(Rgb) override {}
  void MoveTo(int, int) override {}
  void LineTo(int, int) override {}
  void Rectangle(int, int, int, int) override {}
  void SelectFont(const LogFont&) override {}
  void TextOut(int, int, std::string_view) override {}
  TextMetrics GetTextMetrics() override { return {16, 13, 3}; }
};

// A trace that keeps each line as lumora-render --trace prints it.
class RecordingTrace : public PaintTrace {
 public:
  struct CharLine {
    int32_t fontn;
    int code, x, y;
    int32_t h, v;
    bool operator==(const CharLine&) const = default;
  };
  void Page(int number) override;
  void Char(int32_t fontn, int code, int x, int y, int32_t h, int32_t v) override;
  void Text(std::string_view bytes, int x, int y, int32_t h, int32_t v) override;
  void Rule(int x, int y, int wpx, int hpx, int32_t h, int32_t v) override;

  std::vector<std::string> lines;
  std::vector<CharLine> chars;
};

// Answers the PK prompt from a list of paths, then cancels; counts the questions.
class ScriptedPrompt : public PkPrompt {
 public:
  explicit ScriptedPrompt(std::vector<std::string> answers = {}) : answers_(std::move(answers)) {}
  bool AskReplacement(const std::string& caption, const std::string& prompt, std::string& path) override;

  std::vector<std::string> prompts;  // the prompt texts shown
  std::vector<std::string> offered;  // the paths offered in the edit field
  std::string caption;

 private:
  std::vector<std::string> answers_;
  size_t next_ = 0;
};

}  // namespace engine::testing
