/*
 * Reads the document's text through engines separate from the view's, in two forms. Update loads
 * the file at the settings' resolution and keeps the text of all pages with the source index built
 * from it. ShownPage loads the same file again at the view's drawing resolution and keeps one
 * page. It depends on the path Update stored, so it gives null until an Update has succeeded.
 */
#include "viewer/shell/document_text.h"

#include <QFileInfo>

#include "viewer/engine/engine.h"
#include "viewer/engine/font_search.h"
#include "viewer/engine/qt/engine_kit.h"
#include "viewer/engine/settings.h"
#include "viewer/shell/view_window.h"

namespace shell {

// The engine that reads the text, made as the view's are (its own finder and metrics context).
struct DocumentText::Reader {
  explicit Reader(const engine::ViewerSettings& settings) : Reader(settings, settings.dpi) {}
  Reader(const engine::ViewerSettings& settings, double dpi) : kit(settings), engine(kit.MakeEngine(dpi)) {}
  // Declared before the engine, so the kit is built first and destroyed last.
  engine::qt::EngineKit kit;
  std::unique_ptr<engine::Engine> engine;
};

// Defined here because destroying the unique_ptr members needs the complete Reader.
DocumentText::DocumentText() = default;
DocumentText::~DocumentText() = default;

bool DocumentText::Update(const std::string& path, const TMyWindow& view) {
  const QFileInfo info(QString::fromLocal8Bit(path.c_str()));
  // The text is that of the version the view shows: read again when the view has read another.
  const engine::FileStamp& shown = view.eng().file_stamp();
  if (path == path_ && reader_ && reader_->engine->file_stamp() == shown) return true;
  // The path is set again only at the end, so a failed load leaves everything empty and the next
  // call tries again.
  path_.clear();
  pages_.clear();
  sources_.reset();
  shown_reader_.reset();
  shown_page_.reset();
  shown_n_ = -1;
  reader_ = std::make_unique<Reader>(view.settings());
  if (path.empty() || reader_->engine->LoadDvi(path) != 1) {
    reader_.reset();
    return false;
  }
  dpi_ = reader_->engine->dpi;
  pages_ = engine::TextReader(*reader_->engine, reader_->kit.finder()).ReadAll();
  sources_ = std::make_unique<engine::SourceIndex>(pages_, info.absolutePath().toLocal8Bit().toStdString());
  path_ = path;
  return true;
}

}  // namespace shell

namespace shell {

const engine::PageText* DocumentText::ShownPage(int n, const TMyWindow& view) {
  if (!reader_ || path_.empty()) return nullptr;
  const double dpi = view.DrawDpi();
  const bool exact = view.ExactPositions();
  if (!shown_reader_ || shown_dpi_ != dpi || shown_reader_->engine->file_stamp() != view.eng().file_stamp()) {
    shown_page_.reset();
    shown_n_ = -1;
    shown_dpi_ = dpi;
    shown_reader_ = std::make_unique<Reader>(view.settings(), dpi);
    shown_reader_->engine->SetSkipMissingFonts(view.settings().skipmissingfonts);
    if (shown_reader_->engine->LoadDvi(path_) != 1) {
      shown_reader_.reset();
      return nullptr;
    }
  }
  // Moving from page 2 to 3 at one resolution only reads again; a reload set shown_n_ to -1, which
  // forces a read here.
  if (shown_n_ != n || shown_exact_ != exact) {
    shown_n_ = n;
    shown_exact_ = exact;
    shown_reader_->engine->SetExactPositions(exact);
    shown_page_ = engine::TextReader(*shown_reader_->engine, shown_reader_->kit.finder()).Read(n);
  }
  return shown_page_ ? &*shown_page_ : nullptr;
}

}  // namespace shell
