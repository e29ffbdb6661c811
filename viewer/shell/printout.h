// The viewer's printout: the page range comes from the print dialog (pages 1 to `pagecount`), and each
// page is drawn by the view straight into the printer's device context at the view's `dpi`.
#pragma once

#include <QString>
#include <functional>

#include "viewer/shell/print_job.h"

class QPrinter;
class QWidget;

namespace shell {

class Printer;
class SDIDecFrame;

// The print dialog of the range query: shows pages `min_page` to `max_page` with `from` and `to`
// preset, and gives the chosen range in them. False when the user cancelled.
using PrintDialogFunction =
    std::function<bool(QWidget* owner, QPrinter& printer, int min_page, int max_page, int& from, int& to)>;
bool ShowPrintDialog(QWidget* owner, QPrinter& printer, int min_page, int max_page, int& from, int& to);

class APXPrintOut : public Printout {
 public:
  APXPrintOut(const QString& title, SDIDecFrame* window, Printer* printer, PrintDialogFunction dialog);

  bool GetDialogInfo(int& min_page, int& max_page, int& sel_from, int& sel_to) override;
  bool HasPage(int page) override;
  QSizeF Paper() const override;
  void PrintPage(int page, const QRect& band) override;

 private:
  SDIDecFrame* Window;
  Printer* PrinterObject;
  PrintDialogFunction dialog_;
};

}  // namespace shell
