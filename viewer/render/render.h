// lumora-render's work: loads a DVI file with the viewer engine and writes its pages as PNG images,
// drawn as the viewer prints them, optionally tracing every drawing action.
#pragma once

#include <ostream>
#include <string>

#include "viewer/engine/device_context.h"
#include "viewer/render/options.h"

namespace render {

// Prints the drawing actions as the lines of --trace.
class TracePrinter : public engine::PaintTrace {
 public:
  explicit TracePrinter(std::ostream& out) : out_(out) {}
  void Page(int number) override;
  void Char(int32_t fontn, int code, int x, int y, int32_t h, int32_t v) override;
  void Text(std::string_view bytes, int x, int y, int32_t h, int32_t v) override;
  void Rule(int x, int y, int wpx, int hpx, int32_t h, int32_t v) override;

 private:
  std::ostream& out_;
};

// A renderer without a user: every replacement prompt is cancelled, which fails the load. It keeps
// the path it was asked about for the message.
class CancelPrompt : public engine::PkPrompt {
 public:
  bool AskReplacement(const std::string& caption, const std::string& prompt, std::string& path) override;
  const std::string& last_path() const { return last_path_; }

 private:
  std::string last_path_;
};

// Runs the whole program after the command line was read; needs a QGuiApplication. Gives the exit
// status (0, or 1 with a message on `err`).
int Render(const Options& options, std::ostream& out, std::ostream& err);

// The whole program: command line, platform set-up and exit status.
int RenderMain(int argc, char** argv);

}  // namespace render
