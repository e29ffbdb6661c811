#include "viewer/shell/app.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>

#include "viewer/shell/about_dialog.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/icons.h"
#include "viewer/shell/view_window.h"

namespace shell {
namespace {

QString Local(const std::string& s) {
  return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

bool ShowOpenDialog(QWidget* owner, const OpenDialogData& data, std::string& name) {
  QFileDialog dialog(owner);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(data.filters);
  dialog.selectNameFilter(data.filters.front());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  name = dialog.selectedFiles().front().toLocal8Bit().toStdString();
  return true;
}

}  // namespace

StartArguments ReadStartArguments(const QStringList& args) {
  StartArguments start;
  QStringList rest;
  for (const QString& arg : args) {
    if (arg == "-iconic") {
      start.minimized = true;
    } else {
      rest << arg;
    }
  }
  if (!rest.isEmpty()) start.file = rest.front().toLocal8Bit().toStdString();
  return start;
}

OrvaneApp::OrvaneApp()
    : default_printer_name([] { return QPrinterInfo::defaultPrinterName(); }), open_dialog(ShowOpenDialog) {}

OrvaneApp::~OrvaneApp() {
  // The frame owns the view; the printer goes with the application.
  delete frame_;
  PrinterObject.reset();
}

void OrvaneApp::SetupMainWindow() {
  // The view reads lumora.ini; without it the program ends here, before any window shows.
  ViewWindow = new TMyWindow(*this);
  frame_ = new SDIDecFrame(*this, ViewWindow);
  frame_->setWindowIcon(FrameIcon());
  if (!CurrentFileName.empty()) {
    frame_->setWindowTitle(QString("Lumora:") + Local(CurrentFileName));
    OpenDocument();
  }
}

void OrvaneApp::InitInstance(bool minimized) {
  SetupMainWindow();
  if (minimized) {
    frame_->showMinimized();
  } else {
    // Maximized; the screen's size as well, for a display without a window manager to maximize it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) frame_->setGeometry(screen->availableGeometry());
    frame_->showMaximized();
  }
  frame_->DragAcceptFiles(true);
}

void OrvaneApp::OpenDocument(const std::string* name) {
  if (name) CurrentFileName = *name;
  TMyWindow* view = frame_ ? frame_->Client() : nullptr;
  if (!view) return;
  if (view->LoadDvi(CurrentFileName) == 1) {
    frame_->setWindowTitle(QString("Lumora:") + Local(CurrentFileName));
    view->eng().curpagen = 0;
    view->LoadPage(0);
    view->Invalidate();
  } else if (!CurrentFileName.empty()) {
    QMessageBox box(QMessageBox::NoIcon, Local(CurrentFileName), "Open fail !", QMessageBox::Ok, view);
    box.exec();
  }
}

void OrvaneApp::CmOpen() {
  TMyWindow* view = frame_ ? frame_->Client() : nullptr;
  if (!view) return;
  // The document stays as it is until a new file has been chosen: a cancelled dialog changes nothing.
  std::string chosen;
  if (!open_dialog(frame_, open_dialog_data_, chosen)) return;
  CurrentFileName.clear();
  if (!view->CanClose()) return;
  OpenDocument(&chosen);
}

void OrvaneApp::DropFiles(const QStringList& names) {
  // Only the first file opens; the caption and a later print name that file.
  if (names.isEmpty()) return;
  const std::string first = names.front().toLocal8Bit().toStdString();
  OpenDocument(&first);
}

void OrvaneApp::CmAbout() {
  OrvaneAboutDlg dialog(frame_, &ProgramVersionBlock());
  dialog.exec();
}

bool OrvaneApp::CePrint() {
  const QString name = default_printer_name ? default_printer_name() : QString();
  return !name.isEmpty();
}

void OrvaneApp::CmPrint() {}

void OrvaneApp::CmPrintSetup() {}

}  // namespace shell
