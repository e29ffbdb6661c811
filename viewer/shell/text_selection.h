// What the viewer does with the text it shows: finding a Latin or Chinese string across the pages (the
// find bar), a rectangle of the page selected with the mouse and copied as UTF-8, and the source
// specials both ways (Ctrl+click runs the editor at the line before the place; a forward search shows
// the page of a line and marks it). The text is read by an engine of its own at the screen's resolution,
// once per version of the document file, and drawn over the view at whatever zoom it shows.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/engine/engine.h"
#include "viewer/engine/page_text.h"
#include "viewer/engine/source_specials.h"
#include "viewer/shell/document_text.h"
#include "viewer/shell/source_link.h"

namespace shell {

class FindBar;
class OrvaneApp;
class PageOverlay;
class SDIDecFrame;
class TMyWindow;

class TextTools : public QObject {
  Q_OBJECT

 public:
  TextTools(OrvaneApp& app, SDIDecFrame& frame, TMyWindow& view);
  ~TextTools() override;

  // The commands of the Search menu.
  void OpenFindBar();
  void FindNext();
  void FindPrevious();
  void CopyText();
  // Whether a document is shown, for their enabling.
  bool HasDocument() const;

  // Forward search in the document shown: its page, scrolled to the line, which is marked. False (and
  // the status bar says why) when no special of the file leads there.
  bool ShowSource(int line, const QString& file);
  // Inverse search at a point of the view's viewport: the editor at the source special before it.
  bool EditSourceAt(QPoint viewport_point);
  // Takes requests of later `lumora --source-position` runs; false when another lumora does.
  bool Listen();
  // Handles one such request: the document named (opened when it is not the one shown), then the line.
  void HandleRequest(const SourceRequest& request);

  FindBar* find_bar() const { return bar_; }
  int shown_page() const { return CurrentPage(); }
  // The hits of the last search, the one shown (-1: none), the selection (paper pixels at the text's
  // resolution, on the page shown) and its text, the marked source line.
  const std::vector<engine::TextHit>& hits() const { return hits_; }
  int current_hit() const { return current_; }
  std::optional<engine::TextBox> selection() const {
    return selection_page_ == CurrentPage() ? selection_ : std::nullopt;
  }
  QString SelectedText() const;
  std::optional<engine::TextBox> source_mark() const {
    return mark_page_ == CurrentPage() ? mark_ : std::nullopt;
  }
  double text_dpi() const { return text_.dpi(); }
  // The last command the editor was started with.
  const std::vector<std::string>& last_editor_command() const { return last_editor_; }

  // Where a hit of the page shown is drawn, one rectangle a line in the viewport's coordinates: on its
  // characters as the view draws them at its resolution.
  std::vector<QRect> ShownRects(const engine::TextHit& hit);
  // A box of the text's paper pixels in the viewport's coordinates, and back.
  QRect ToViewport(const engine::TextBox& box) const;
  QPoint ToPaper(QPoint viewport_point) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Ready();
  int CurrentPage() const;
  void Find(bool forward);
  void ShowHit();
  void Status(const QString& text);
  void ScrollTo(const engine::TextBox& box);
  void Refresh();
  void RepaintOverlay();

  OrvaneApp& app_;
  SDIDecFrame& frame_;
  TMyWindow& view_;
  FindBar* bar_;
  PageOverlay* overlay_;
  mutable DocumentText text_;  // its page as drawn is read when first asked for
  RequestServer server_;

  QString needle_;
  std::vector<engine::TextHit> hits_;
  engine::FileStamp hits_of_;  // the version of the document the hits were found in
  int current_ = -1;
  std::optional<QPoint> drag_from_;  // paper pixels
  std::optional<engine::TextBox> selection_;
  int selection_page_ = -1;
  // The document the selection was made in: the view's load and the file's version.
  int selection_load_ = -1;
  engine::FileStamp selection_of_;
  std::optional<engine::TextBox> mark_;
  int mark_page_ = -1;
  std::vector<std::string> last_editor_;
};

}  // namespace shell
