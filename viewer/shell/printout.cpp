/*
 * Prints by borrowing the on-screen view: each page is made current there, painted on the job's
 * device context, and the view's page number is put back. GetDialogInfo() must run first, since it
 * stores the chosen range in the shared Printer, where HasPage() reads it. PrintPage() narrows
 * that same range for the length of one page.
 */
#include "viewer/shell/printout.h"

#include <QAbstractPrintDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>

#include "viewer/shell/app.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/printer.h"
#include "viewer/shell/view_window.h"

namespace shell {

bool ShowPrintDialog(QWidget* owner, QPrinter& printer, int min_page, int max_page, int& from, int& to) {
  QPrintDialog dialog(&printer, owner);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  dialog.setMinMax(min_page, max_page);
  dialog.setFromTo(from, to);
  dialog.setPrintRange(QAbstractPrintDialog::AllPages);
  // A cancel leaves `from` and `to` as the caller set them.
  if (dialog.exec() != QDialog::Accepted) return false;
  if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
    from = dialog.fromPage();
    to = dialog.toPage();
  } else {
    from = min_page;
    to = max_page;
  }
  return true;
}

APXPrintOut::APXPrintOut(const QString& title, SDIDecFrame* window, Printer* printer,
                         PrintDialogFunction dialog)
    : Printout(title), Window(window), PrinterObject(printer), dialog_(std::move(dialog)) {}

bool APXPrintOut::GetDialogInfo(int& min_page, int& max_page, int& sel_from, int& sel_to) {
  const int count = Window->Client()->eng().pagecount;
  min_page = 1;
  max_page = count;
  PrinterObject->min_page = 1;
  PrinterObject->max_page = count;
  PrinterObject->from_page = 1;
  PrinterObject->to_page = count;
  int from = 1, to = count;
  const bool accepted = dialog_ ? dialog_(Window, PrinterObject->Device(), 1, count, from, to) : true;
  // Comes before the cancel test, so resolution and paper follow the queue the device names now,
  // even when the job is dropped.
  PrinterObject->Chosen();
  if (!accepted) return false;
  // std::clamp needs an upper bound no lower than its lower one, so 0 pages count as 1 and the
  // range becomes 1 to 1. With 5 pages, 3 to 9 becomes 3 to 5.
  PrinterObject->from_page = std::clamp(from, 1, std::max(count, 1));
  PrinterObject->to_page = std::clamp(to, 1, std::max(count, 1));
  sel_from = PrinterObject->from_page;
  sel_to = PrinterObject->to_page;
  return true;
}

bool APXPrintOut::HasPage(int page) {
  return PrinterObject->from_page <= page && page <= PrinterObject->to_page;
}

QSizeF APXPrintOut::Paper() const {
  // The document's own paper (its papersize= special) or lumora.ini's, as the view shows it.
  const engine::Engine& e = Window->Client()->eng();
  return {e.paperwidth(), e.paperheight()};
}

void APXPrintOut::PrintPage(int page, const QRect& band) {
  (void)band;  // the whole page is one band: Qt's PDF device does not band
  Window->App().Document().SetCaption(QString::asprintf("page %d printing ...", page));
  Window->setUpdatesEnabled(false);
  const int from = PrinterObject->from_page, to = PrinterObject->to_page;
  PrinterObject->from_page = PrinterObject->to_page = page;
  TMyWindow* view = Window->Client();
  const int32_t shown = view->eng().curpagen;
  // The job counts pages from 1 and the engine from 0: page 3 is `curpagen` 2.
  view->eng().curpagen = page - 1;
  view->LoadPage(page - 1);
  if (DC()) view->Paint(*DC());
  PrinterObject->from_page = from;
  PrinterObject->to_page = to;
  view->eng().curpagen = shown;
  Window->setUpdatesEnabled(true);
}

}  // namespace shell
