// What Ghostscript and Qt's image readers draw for the specials: figures of PSfile= specials (PNG, JPEG
// and the other formats of Qt's image readers, EPS drawn by Ghostscript) and a page's PostScript
// specials, drawn by Ghostscript. Each result is kept per file (its version), size and resolution, or
// per page program, so a page turned to again draws them from memory.
#pragma once

#include <QImage>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "viewer/engine/device_context.h"

namespace engine::qt {

// The figure at exactly figure.width x figure.height pixels, transparent where an EPS leaves the page
// unpainted; a null image with the reason in `why` when it cannot be had. Safe on several threads.
// With `later`, a figure not yet at hand is made on a thread of its own: the call gives a null image at
// once and sets *later, and WhenReady's callbacks run when it is in.
QImage LoadFigure(const FigureDraw& figure, std::string& why, bool* later = nullptr);

// The page's PostScript program drawn by Ghostscript at page.width x page.height pixels, opaque (the
// program paints the paper), and of it the part that is not page.paper, its place on the page as the
// image's offset(); a null image with the reason in `why` when Ghostscript fails, or the picture with
// the names of the errors of the parts that failed in `why`. `later` as for LoadFigure.
QImage LoadPostScript(const PostScriptDraw& page, std::string& why, bool* later = nullptr);

// Starts Ghostscript on pages' PostScript on the thread pool, in one run for all (pages of the first
// one's size and resolution; the others, and those kept or being made already, are left out): later
// LoadPostScript calls of these pages take the pictures, waiting for them when they are not in yet.
void StartPostScript(std::vector<PostScriptDraw> pages);

// `done` runs on `context`'s thread each time a result asked for with `later` is in, until `context` is
// destroyed.
void WhenReady(QObject* context, std::function<void()> done);

// The results being made on other threads now.
int PendingWork();

// How long Ghostscript may take over one figure or page, and how much memory it may have.
inline constexpr int kGhostscriptMilliseconds = 20000;
inline constexpr long kGhostscriptBytes = 1L << 30;

}  // namespace engine::qt
