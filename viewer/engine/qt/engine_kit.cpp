#include "viewer/engine/qt/engine_kit.h"

#include <QPainter>
#include <cmath>
#include <vector>

#include "dvi/config_line.h"
#include "viewer/engine/font_search.h"
#include "viewer/engine/qt/qt_device_context.h"

namespace engine::qt {

EngineKit::EngineKit(engine::ViewerSettings settings)
    : settings_(std::move(settings)), metrics_image_(8, 8, QImage::Format_Grayscale8) {
  if (settings_.kpathsea) {
    // Fonts are made as magnifications of the screen's or the printer's base.
    double printer = 0;
    dvi::ReadDouble(settings_.printerdpi, printer);
    finder_ = std::make_unique<KpathseaFinder>(std::vector<int>{static_cast<int>(std::lround(settings_.dpi)),
                                                                static_cast<int>(std::lround(printer))});
  }
  metrics_painter_ = std::make_unique<QPainter>(&metrics_image_);
  metrics_dc_ = std::make_unique<QtDeviceContext>(*metrics_painter_);
}

EngineKit::~EngineKit() {
  // The painter on the metrics image goes before the image.
  metrics_dc_.reset();
  metrics_painter_.reset();
}

std::unique_ptr<Engine> EngineKit::MakeEngine(double dpi) const {
  auto e = std::make_unique<Engine>(settings_);
  e->dpi = dpi;
  e->SetMetricsContext(metrics_dc_.get());
  e->SetFontFinder(finder_.get());
  return e;
}

// The paper in pixels: trunc(dpi x paper size), as the viewer's paper edges.
bool PagePixels(double dpi, double paperwidth, double paperheight, int& width, int& height) {
  // A page takes a byte a pixel, and lumora-render's PNG writer's buffers of an 8-bit grey page (the rows
  // with their filter bytes, and the compressed data) about as much again each: some 750 MB at this cap,
  // so one page stays below 1 GB with the program's own needs.
  constexpr double kMostPixels = 2.5e8;
  const double fw = std::trunc(dpi * paperwidth), fh = std::trunc(dpi * paperheight);
  if (!(fw >= 1 && fh >= 1 && fw <= 1 << 20 && fh <= 1 << 20 && fw * fh <= kMostPixels)) return false;
  width = static_cast<int>(fw);
  height = static_cast<int>(fh);
  return true;
}

}  // namespace engine::qt
