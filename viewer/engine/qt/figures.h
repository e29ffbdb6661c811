// Figures of PSfile= specials as images: PNG, JPEG and the other formats of Qt's image readers, and
// EPS drawn by Ghostscript. Each result is kept per file (its version), size and resolution, so a page
// turned to again draws its figures from memory.
#pragma once

#include <QImage>
#include <string>

#include "viewer/engine/device_context.h"

namespace engine::qt {

// The figure at exactly figure.width x figure.height pixels, transparent where an EPS leaves the page
// unpainted; a null image with the reason in `why` when it cannot be had. Safe on several threads.
QImage LoadFigure(const FigureDraw& figure, std::string& why);

// How long Ghostscript may take over one figure, and how much memory it may have.
inline constexpr int kGhostscriptMilliseconds = 20000;
inline constexpr long kGhostscriptBytes = 1L << 30;

}  // namespace engine::qt
