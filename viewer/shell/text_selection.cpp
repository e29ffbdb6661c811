#include "viewer/shell/text_selection.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "viewer/engine/engine.h"
#include "viewer/engine/font_search.h"
#include "viewer/engine/qt/engine_kit.h"
#include "viewer/engine/settings.h"
#include "viewer/shell/app.h"
#include "viewer/shell/find_bar.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/view_window.h"

namespace shell {

// The engine that reads the text, made as the view's are (its own finder and metrics context).
struct DocumentText::Reader {
  explicit Reader(const engine::ViewerSettings& settings)
      : kit(settings), engine(kit.MakeEngine(settings.dpi)) {}
  engine::qt::EngineKit kit;
  std::unique_ptr<engine::Engine> engine;
};

DocumentText::DocumentText() = default;
DocumentText::~DocumentText() = default;

bool DocumentText::Update(const std::string& path, const TMyWindow& view) {
  const QFileInfo info(QString::fromLocal8Bit(path.c_str()));
  // The text is that of the version the view shows: read again when the view has read another.
  const engine::FileStamp& shown = view.eng().file_stamp();
  if (path == path_ && reader_ && reader_->engine->file_stamp() == shown) return true;
  path_.clear();
  pages_.clear();
  sources_.reset();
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

// Drawn over the view's page: every hit of the page (the one shown stronger), the selection and the
// marked source line. It takes no mouse events; the view's viewport gets them.
class PageOverlay : public QWidget {
 public:
  PageOverlay(TextTools& tools, QWidget* viewport) : QWidget(viewport), tools_(tools) {
    setObjectName("TextOverlay");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(viewport->rect());
    show();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TextTools& tools_;
};

void PageOverlay::paintEvent(QPaintEvent*) {
  if (!tools_.HasDocument()) return;
  QPainter painter(this);
  const int page = tools_.shown_page();
  const std::vector<engine::TextHit>& hits = tools_.hits();
  for (size_t i = 0; i < hits.size(); ++i) {
    if (hits[i].page != page) continue;
    const bool current = static_cast<int>(i) == tools_.current_hit();
    for (const engine::TextBox& box : hits[i].boxes)
      painter.fillRect(tools_.ToViewport(box), current ? QColor(255, 128, 0, 140) : QColor(255, 220, 0, 110));
  }
  if (const std::optional<engine::TextBox> selection = tools_.selection()) {
    const QRect r = tools_.ToViewport(*selection);
    painter.fillRect(r, QColor(0, 120, 215, 60));
    painter.setPen(QColor(0, 120, 215));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
  }
  if (const std::optional<engine::TextBox> mark = tools_.source_mark()) {
    const QRect r = tools_.ToViewport(*mark).adjusted(-2, -2, 2, 2);
    painter.fillRect(r, QColor(0, 170, 0, 60));
    painter.setPen(QColor(0, 150, 0));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
  }
}

TextTools::TextTools(OrvaneApp& app, SDIDecFrame& frame, TMyWindow& view)
    : app_(app), frame_(frame), view_(view), bar_(new FindBar(&frame)) {
  frame_.addToolBar(Qt::BottomToolBarArea, bar_);
  bar_->hide();
  overlay_ = new PageOverlay(*this, view_.viewport());
  view_.viewport()->installEventFilter(this);
  connect(bar_, &FindBar::next, this, &TextTools::FindNext);
  connect(bar_, &FindBar::previous, this, &TextTools::FindPrevious);
  connect(bar_, &FindBar::closed, this, [this] {
    hits_.clear();
    current_ = -1;
    needle_.clear();
    overlay_->update();
    view_.setFocus();
  });
  connect(&app_.Document(), &DocumentModel::documentChanged, this, &TextTools::Refresh);
  connect(view_.horizontalScrollBar(), &QScrollBar::valueChanged, overlay_, qOverload<>(&QWidget::update));
  connect(view_.verticalScrollBar(), &QScrollBar::valueChanged, overlay_, qOverload<>(&QWidget::update));
  connect(&server_, &RequestServer::request, this, &TextTools::HandleRequest);
}

TextTools::~TextTools() = default;

bool TextTools::HasDocument() const {
  return !app_.Document().printing() && !app_.CurrentFileName.empty() && view_.eng().pagecount > 0;
}

int TextTools::CurrentPage() const { return view_.eng().curpagen; }

bool TextTools::Ready() {
  if (!HasDocument()) return false;
  if (!text_.Update(app_.CurrentFileName, view_)) {
    Status("The text of this document cannot be read");
    return false;
  }
  return true;
}

void TextTools::Status(const QString& text) { frame_.statusBar()->showMessage(text); }

void TextTools::Refresh() {
  // What the Search menu can do follows the document through the frame's enabling.
  if (selection_page_ != CurrentPage()) selection_.reset();
  // Another document, or the file read again: the hits of the old one are no places of the new.
  if (!hits_.empty() && view_.eng().file_stamp() != hits_of_) {
    hits_.clear();
    current_ = -1;
    needle_.clear();
  }
  overlay_->setGeometry(view_.viewport()->rect());
  overlay_->update();
}

QRect TextTools::ToViewport(const engine::TextBox& box) const {
  const double s = text_.dpi() > 0 ? view_.ShownDpi() / text_.dpi() : 1;
  const QPoint origin = view_.ScrollPosition() * kScrollUnit;
  const int left = static_cast<int>(std::floor(box.left * s)),
            top = static_cast<int>(std::floor(box.top * s));
  const int right = static_cast<int>(std::ceil(box.right * s)),
            bottom = static_cast<int>(std::ceil(box.bottom * s));
  return QRect(QPoint(left, top) - origin, QPoint(right - 1, bottom - 1) - origin);
}

QPoint TextTools::ToPaper(QPoint viewport_point) const {
  const double s = view_.ShownDpi() > 0 && text_.dpi() > 0 ? text_.dpi() / view_.ShownDpi() : 1;
  const QPoint page = viewport_point + view_.ScrollPosition() * kScrollUnit;
  return QPoint(static_cast<int>(std::floor(page.x() * s)), static_cast<int>(std::floor(page.y() * s)));
}

void TextTools::ScrollTo(const engine::TextBox& box) {
  const QRect r = ToViewport(box);
  const QRect shown = view_.viewport()->rect();
  if (shown.contains(r)) return;
  QScrollBar* h = view_.horizontalScrollBar();
  QScrollBar* v = view_.verticalScrollBar();
  const QPoint at = r.topLeft() + view_.ScrollPosition() * kScrollUnit;
  if (r.left() < shown.left() || r.right() > shown.right())
    h->setValue((at.x() - shown.width() / 4) / kScrollUnit);
  if (r.top() < shown.top() || r.bottom() > shown.bottom())
    v->setValue((at.y() - shown.height() / 3) / kScrollUnit);
  overlay_->update();
}

void TextTools::OpenFindBar() { bar_->Open(); }

void TextTools::FindNext() { Find(true); }

void TextTools::FindPrevious() { Find(false); }

void TextTools::Find(bool forward) {
  const QString needle = bar_->text();
  if (needle.trimmed().isEmpty()) {
    bar_->Open();
    return;
  }
  if (!Ready()) return;
  const std::vector<engine::PageText>& pages = text_.pages();
  if (needle != needle_ || current_ >= static_cast<int>(hits_.size()) ||
      hits_of_ != view_.eng().file_stamp()) {
    needle_ = needle;
    hits_ = engine::FindText(pages, needle.toStdString());
    hits_of_ = view_.eng().file_stamp();
    current_ = -1;
  }
  if (hits_.empty()) {
    overlay_->update();
    Status(QString("\"%1\" not found").arg(needle));
    return;
  }
  const int n = static_cast<int>(hits_.size());
  if (current_ < 0) {
    // The first place from the page shown on, or the last up to it.
    const int page = CurrentPage();
    current_ = forward ? 0 : n - 1;
    for (int i = 0; i < n; ++i) {
      const int k = forward ? i : n - 1 - i;
      if (forward ? hits_[static_cast<size_t>(k)].page >= page : hits_[static_cast<size_t>(k)].page <= page) {
        current_ = k;
        break;
      }
    }
  } else {
    current_ = (current_ + (forward ? 1 : n - 1)) % n;
  }
  ShowHit();
}

void TextTools::ShowHit() {
  const engine::TextHit& hit = hits_[static_cast<size_t>(current_)];
  if (hit.page != CurrentPage()) view_.ShowPage(hit.page);
  ScrollTo(hit.boxes.front());
  overlay_->update();
  Status(QString("\"%1\": %2 of %3, page %4")
             .arg(needle_)
             .arg(current_ + 1)
             .arg(hits_.size())
             .arg(hit.page + 1));
}

QString TextTools::SelectedText() const {
  if (!selection_ || selection_page_ != CurrentPage()) return {};
  const std::vector<engine::PageText>& pages = text_.pages();
  if (selection_page_ < 0 || selection_page_ >= static_cast<int>(pages.size())) return {};
  return QString::fromStdString(pages[static_cast<size_t>(selection_page_)].TextIn(*selection_));
}

void TextTools::CopyText() {
  const QString text = SelectedText();
  if (text.isEmpty()) {
    Status("No text selected: drag a rectangle over the page");
    return;
  }
  QApplication::clipboard()->setText(text);
  Status(QString("Copied %1 characters").arg(text.size()));
}

bool TextTools::EditSourceAt(QPoint viewport_point) {
  if (!Ready()) return false;
  const int page = CurrentPage();
  const std::vector<engine::PageText>& pages = text_.pages();
  if (page < 0 || page >= static_cast<int>(pages.size()) || !text_.sources()) return false;
  const QPoint at = ToPaper(viewport_point);
  const int item = pages[static_cast<size_t>(page)].ItemAt(at.x(), at.y());
  const std::optional<engine::SourcePlace> place = text_.sources()->Before(page, item);
  if (!place) {
    Status("No source special before this place (typeset with tex -src-specials)");
    return false;
  }
  const std::string file = text_.sources()->PathOf(*place);
  last_editor_ = engine::EditorCommand(view_.settings().editor, place->line, file);
  QString why;
  if (!StartEditor(last_editor_, why)) {
    Status(why);
    return false;
  }
  Status(QString("Editing line %1 of %2").arg(place->line).arg(QString::fromLocal8Bit(file.c_str())));
  return true;
}

bool TextTools::ShowSource(int line, const QString& file) {
  if (!Ready() || !text_.sources()) return false;
  const std::optional<engine::SourcePlace> place =
      text_.sources()->Find(line, file.toLocal8Bit().toStdString());
  if (!place) {
    Status(QString("No source special of %1 in this document").arg(file));
    return false;
  }
  view_.ShowPage(place->page);
  // The line of the page that begins at the special, or a small mark where it stands.
  const engine::PageText& page = text_.pages()[static_cast<size_t>(place->page)];
  engine::TextBox box{place->x, place->y - 8, place->x + 8, place->y + 2};
  if (place->before < page.items.size()) {
    box = page.items[place->before].box;
    for (size_t i = place->before + 1; i < page.items.size() && !page.items[i].line_before; ++i)
      box = box.United(page.items[i].box);
  }
  mark_ = box;
  mark_page_ = place->page;
  ScrollTo(box);
  overlay_->update();
  Status(QString("Line %1 of %2").arg(place->line).arg(file));
  return true;
}

bool TextTools::Listen() { return server_.Listen(); }

void TextTools::HandleRequest(const SourceRequest& request) {
  if (app_.Document().printing()) return;
  if (!request.dvi.isEmpty()) {
    const QString shown = QFileInfo(QString::fromLocal8Bit(app_.CurrentFileName.c_str())).absoluteFilePath();
    if (app_.CurrentFileName.empty() || QFileInfo(request.dvi).absoluteFilePath() != shown ||
        view_.eng().pagecount == 0) {
      const std::string dvi = request.dvi.toLocal8Bit().toStdString();
      app_.OpenDocument(&dvi);
    }
  }
  ShowSource(request.line, request.file);
  if (frame_.isMinimized()) frame_.showNormal();
  frame_.raise();
  frame_.activateWindow();
}

bool TextTools::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_.viewport()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Resize:
      overlay_->setGeometry(view_.viewport()->rect());
      break;
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !HasDocument()) break;
      if (mouse->modifiers() & Qt::ControlModifier) {
        EditSourceAt(mouse->position().toPoint());
        return true;
      }
      drag_from_ = ToPaper(mouse->position().toPoint());
      selection_.reset();
      overlay_->update();
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!drag_from_ || !(mouse->buttons() & Qt::LeftButton)) break;
      if (!Ready()) break;
      const QPoint to = ToPaper(mouse->position().toPoint());
      selection_ =
          engine::TextBox{std::min(drag_from_->x(), to.x()), std::min(drag_from_->y(), to.y()),
                          std::max(drag_from_->x(), to.x()) + 1, std::max(drag_from_->y(), to.y()) + 1};
      selection_page_ = CurrentPage();
      overlay_->update();
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !drag_from_) break;
      drag_from_.reset();
      // X11's primary selection holds the selected text, for a middle click elsewhere.
      const QString text = SelectedText();
      if (!text.isEmpty() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(text, QClipboard::Selection);
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace shell
