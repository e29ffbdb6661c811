/*
 * Runs the Print and Print Setup commands on one Printer object, made when first needed. CmPrint
 * borrows the view's engine: it reloads the document at the printer's resolution, runs the job,
 * then reloads at the screen's and returns to the page shown. The printing flag of document_
 * covers that whole span. The commands and the default-printer check test it, because the job
 * pumps events and they can be called in the middle of it.
 */
#include "viewer/shell/print_command.h"

#include <QAbstractPrintDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>

#include "dvi/config_line.h"
#include "viewer/shell/app.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/print_job.h"
#include "viewer/shell/printer.h"
#include "viewer/shell/printout.h"
#include "viewer/shell/view_window.h"

namespace shell {
namespace {

QString Local(const std::string& s) {
  return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

bool ShowPrintSetupDialog(QWidget* owner, QPrinter& printer) {
  QPrintDialog dialog(&printer, owner);
  dialog.setWindowTitle("Print Setup");
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->setText("OK");
  }
  return dialog.exec() == QDialog::Accepted;
}

Printer& OrvaneApp::EnsurePrinter() {
  if (!PrinterObject)
    PrinterObject = std::make_unique<Printer>(default_printer_name ? default_printer_name() : QString());
  return *PrinterObject;
}

// Until AskPrinter has run, this answers false without making the printer object.
bool OrvaneApp::CePrint() {
  // A job holds the printer object and the document: neither command acts until it ends.
  if (document_.printing() || !printer_asked_) return false;
  return EnsurePrinter().Error() == 0;
}

void OrvaneApp::AskPrinter() {
  if (printer_asked_) return;
  printer_asked_ = true;
  if (frame_) frame_->UpdateCommandEnabling();
}

bool OrvaneApp::WinIniChanged() {
  if (!PrinterObject || document_.printing() || setup_open_) return false;
  const QString now = default_printer_name ? default_printer_name() : QString();
  // A working printer is replaced when the default's name is no longer its DefaultName(); one in
  // error is replaced as soon as there is a default name at all.
  if (PrinterObject->Error() == 0 ? now == PrinterObject->DefaultName() : now.isEmpty()) return false;
  PrinterObject = std::make_unique<Printer>(now);
  return true;
}

void OrvaneApp::WatchPrinter() {
  if (!printer_asked_) return;
  if (WinIniChanged() && frame_) frame_->UpdateCommandEnabling();
}

// This only asks: the job stops after its current page, and the end of CmPrint then closes the
// frame.
void OrvaneApp::CloseAfterPrinting() {
  close_after_printing_ = true;
  CancelRunningPrintJob();
}

void OrvaneApp::CmPrint() {
  TMyWindow* view = frame_ ? frame_->Client() : nullptr;
  if (!view || document_.printing() || view->eng().pagecount == 0) return;
  Printer& printer = EnsurePrinter();
  if (printer.Error() != 0) return;
  const QString title = Local(CurrentFileName);
  APXPrintOut printout(title, frame_, &printer, print_dialog);

  document_.SetPrinting(true);
  engine::Engine& e = view->eng();
  const int32_t shown = e.curpagen;
  // The fonts are loaded anew for the printer's resolution; the page is drawn, never scaled.
  dvi::ReadDouble(view->settings().printerdpi, e.dpi);
  if (view->LoadDvi(CurrentFileName) == 1) {
    PrintJobHooks hooks;
    hooks.page_printed = [this](int page) { emit pagePrinted(page); };
    hooks.message = print_message;
    RunPrintJob(view, printout, printer, hooks);
  } else {
    // Nothing is printed; the user is told why rather than left wondering.
    std::string why = e.errorst.empty() ? "Error encountered during print" : e.errorst;
    while (!why.empty() && why.back() == '.') why.pop_back();
    // The trailing full stops of the reason are gone by now, since NotPrintedText ends the
    // sentence with its own.
    const QString text = NotPrintedText(title, Local(why));
    if (print_message) {
      print_message(frame_, "Print Error", text);
    } else {
      QMessageBox box(QMessageBox::Critical, "Print Error", text, QMessageBox::Ok, frame_);
      box.exec();
    }
  }
  // Set before the reload, which loads the fonts for it. This part runs after a failed load as
  // well, so the view comes back either way.
  e.dpi = view->DrawDpi();  // back to the screen, at its zoom
  view->LoadDvi(CurrentFileName);
  e.curpagen = shown;
  view->LoadPage(shown);
  view->Invalidate();
  document_.SetPrinting(false);
  if (close_after_printing_) {
    close_after_printing_ = false;
    // Queued rather than called, so that the frame closes from the event loop after this method
    // has returned.
    QTimer::singleShot(0, frame_, &QWidget::close);
  }
}

void OrvaneApp::CmPrintSetup() {
  if (document_.printing()) return;
  Printer& printer = EnsurePrinter();
  // The check of the default printer leaves the object alone while its dialog is open.
  setup_open_ = true;
  if (setup_dialog) setup_dialog(frame_, printer.Device());
  setup_open_ = false;
  printer.Chosen();
}

}  // namespace shell
