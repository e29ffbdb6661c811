// The source specials both ways: Ctrl+click runs the editor at the line before the place, a forward
// search (from a later `lumora --source-position`) shows the page of a line and marks it.
#include <QFileInfo>

#include "viewer/shell/app.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/text_selection.h"
#include "viewer/shell/view_window.h"

namespace shell {

// Maps the viewport point to the text's paper pixels, takes the item there and asks for the
// special before it. True only when the editor was started.
bool TextTools::EditSourceAt(QPoint viewport_point) {
  if (!Ready()) return false;
  const int page = CurrentPage();
  const std::vector<engine::PageText>& pages = text_.pages();
  // The page number comes from the view, the page list from the separately read text, so the index
  // is checked before use.
  if (page < 0 || page >= static_cast<int>(pages.size()) || !text_.sources()) return false;
  const QPoint at = ToPaper(viewport_point);
  const int item = pages[static_cast<size_t>(page)].ItemAt(at.x(), at.y());
  const std::optional<engine::SourcePlace> place = text_.sources()->Before(page, item);
  if (!place) {
    Status("No source special before this place (typeset with tex -src-specials)");
    return false;
  }
  const std::string file = text_.sources()->PathOf(*place);
  // Stored before the start, so last_editor_command() gives the command even when starting fails.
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
  // The page changes before the scrolling and marking below, since source_mark() returns the box
  // only while its page is the one shown.
  view_.ShowPage(place->page);
  // The line of the page that begins at the special, or a small mark where it stands.
  const engine::PageText& page = text_.pages()[static_cast<size_t>(place->page)];
  // A special at (100, 200) gives a box from (100, 192) to (108, 202), kept when no item follows
  // it.
  engine::TextBox box{place->x, place->y - 8, place->x + 8, place->y + 2};
  if (place->before < page.items.size()) {
    box = page.items[place->before].box;
    // Starts one past the first item, whose own line_before must not end the line: with before = 4
    // and the next line_before at 7, items 4 to 6 are joined.
    for (size_t i = place->before + 1; i < page.items.size() && !page.items[i].line_before; ++i)
      box = box.United(page.items[i].box);
  }
  mark_ = box;
  mark_page_ = place->page;
  ScrollTo(box);
  RepaintOverlay();
  Status(QString("Line %1 of %2").arg(place->line).arg(file));
  return true;
}

bool TextTools::Listen() { return server_.Listen(); }

// A request that arrives during printing is dropped, not queued.
void TextTools::HandleRequest(const SourceRequest& request) {
  if (app_.Document().printing()) return;
  if (!request.dvi.isEmpty()) {
    const QString shown = QFileInfo(QString::fromLocal8Bit(app_.CurrentFileName.c_str())).absoluteFilePath();
    // The same path is opened again when the view holds no pages.
    if (app_.CurrentFileName.empty() || QFileInfo(request.dvi).absoluteFilePath() != shown ||
        view_.eng().pagecount == 0) {
      const std::string dvi = request.dvi.toLocal8Bit().toStdString();
      app_.OpenDocument(&dvi);
    }
  }
  ShowSource(request.line, request.file);
  // The window comes forward even when ShowSource found nothing, so its status message is seen.
  if (frame_.isMinimized()) frame_.showNormal();
  frame_.raise();
  frame_.activateWindow();
}

}  // namespace shell
