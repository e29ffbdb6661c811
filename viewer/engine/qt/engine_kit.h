// What every engine of a program is made with: lumora.ini's settings, the finder that looks fonts up
// through kpathsea for the screen's and the printer's resolutions, and the small image TrueType-drawn
// fonts are measured on (the pages are drawn on images too). The view, the document text and
// lumora-render each make their engines here.
#pragma once

#include <QImage>
#include <memory>

#include "viewer/engine/engine.h"
#include "viewer/engine/settings.h"

class QPainter;

namespace engine {
class KpathseaFinder;
}

namespace engine::qt {

class QtDeviceContext;

// The paper at `dpi` in whole pixels, as lumora-render's pages and the thumbnails have it. False for a
// paper too large for an image: QImage keeps its size in int, and a page stays below 2.5e8 pixels.
bool PagePixels(double dpi, double paperwidth, double paperheight, int& width, int& height);

class EngineKit {
 public:
  explicit EngineKit(engine::ViewerSettings settings);
  ~EngineKit();
  EngineKit(const EngineKit&) = delete;
  EngineKit& operator=(const EngineKit&) = delete;

  const engine::ViewerSettings& settings() const { return settings_; }
  // Null when lumora.ini turns the look-up off (kpathsea 0).
  KpathseaFinder* finder() const { return finder_.get(); }

  // An engine with the settings, the finder and the metrics context, loading fonts and drawing at
  // `dpi`. The kit outlives the engines it makes.
  std::unique_ptr<Engine> MakeEngine(double dpi) const;

 private:
  engine::ViewerSettings settings_;
  std::unique_ptr<KpathseaFinder> finder_;
  QImage metrics_image_;
  std::unique_ptr<QPainter> metrics_painter_;
  std::unique_ptr<QtDeviceContext> metrics_dc_;
};

}  // namespace engine::qt
