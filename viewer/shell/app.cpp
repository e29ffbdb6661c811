#include "viewer/shell/app.h"

#include <sys/stat.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "viewer/shell/about_dialog.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/icons.h"
#include "viewer/shell/print_command.h"
#include "viewer/shell/printer.h"
#include "viewer/shell/printout.h"
#include "viewer/shell/text_selection.h"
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

QString& SettingsFolder() {
  static QString folder;
  return folder;
}

// The desktop settings, or nothing when their file is there but is no regular file: a FIFO would hold
// the start up for ever (Qt's read waits for a writer), a device could be endless. `why` then says so.
std::unique_ptr<QSettings> DesktopSettings(QString& why) {
  const QString path = DesktopSettingsFile();
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
    why = path + " is not a regular file";
    return nullptr;
  }
  return std::make_unique<QSettings>(path, QSettings::IniFormat);
}
constexpr char kRecentKey[] = "recentFiles";

// How often the system's default printer is looked at, besides each time the program becomes active.
constexpr int kPrinterWatchMs = 3000;
// When what waits for the first page (the printer's question, the forward-search socket) runs for a
// window that has not drawn its first page by then (a minimized one draws none).
constexpr int kPrinterAskMs = 500;

}  // namespace

QString DesktopSettingsFile() {
  const QString folder = SettingsFolder().isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                             : SettingsFolder();
  return folder + "/Big5TeX/lumora.conf";
}

void SetDesktopSettingsFolder(const QString& folder) { SettingsFolder() = folder; }

void TraceStart(const char* step) {
  static const bool on = std::getenv("LUMORA_TRACE_START") != nullptr;
  if (!on) return;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "lumora: start %s %.3f\n", step, ms);
}

StartArguments ReadStartArguments(const QStringList& args) {
  StartArguments start;
  QStringList rest;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == "-iconic") {
      start.minimized = true;
    } else if (arg == "--source-position" && i + 1 < args.size()) {
      start.source_position = args[++i].toLocal8Bit().toStdString();
    } else {
      rest << arg;
    }
  }
  if (!rest.isEmpty()) start.file = rest.front().toLocal8Bit().toStdString();
  return start;
}

OrvaneApp::OrvaneApp()
    : default_printer_name([] { return QPrinterInfo::defaultPrinterName(); }),
      open_dialog(ShowOpenDialog),
      print_dialog(ShowPrintDialog),
      setup_dialog(ShowPrintSetupDialog) {
  printer_watch_.setInterval(kPrinterWatchMs);
  connect(&printer_watch_, &QTimer::timeout, this, &OrvaneApp::WatchPrinter);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) WatchPrinter();
  });
  // The menus stay in the window, as the frame lays them out; asking the desktop for a global menu bar
  // would also start a D-Bus session where none runs, which costs the start-up tens of milliseconds.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
}

OrvaneApp::~OrvaneApp() {
  // The frame owns the view; the printer goes with the application.
  text_tools_.reset();
  delete frame_;
  PrinterObject.reset();
}

void OrvaneApp::SetupMainWindow() {
  TraceStart("setup");
  // Qt's font database (fontconfig's configuration and every installed face) is filled on a thread
  // of its own while the view and the frame are built; the frame's first text waits for it. Qt's font
  // calls hold the database's lock, and the view's face look-ups (which teach fontconfig the Ming
  // aliases) come only with the document, after it is done.
  std::thread fonts([] {
    QFontDatabase::families();
    TraceStart("font database");
  });
  // The view reads lumora.ini; without it the program ends here, before any window shows.
  ViewWindow = new TMyWindow(*this);
  TraceStart("view");
  frame_ = new SDIDecFrame(*this, ViewWindow);
  frame_->setWindowIcon(FrameIcon());
  TraceStart("frame");
  text_tools_ = std::make_unique<TextTools>(*this, *frame_, *ViewWindow);
  TraceStart("text tools");
  printer_watch_.start();
  // The first page comes before the printer: the default printer is asked once it is on the screen.
  connect(ViewWindow, &TMyWindow::firstPainted, this, &OrvaneApp::FirstPageDrawn);
  QTimer::singleShot(kPrinterAskMs, this, &OrvaneApp::RunAfterFirstPage);
  AfterFirstPage([this] { AskPrinter(); });
  fonts.join();
  if (!CurrentFileName.empty()) {
    document_.SetCaption(QString("Lumora:") + Local(CurrentFileName));
    starting_ = true;
    OpenDocument();
    starting_ = false;
    TraceStart("document");
  }
}

void OrvaneApp::AfterFirstPage(std::function<void()> task) {
  if (first_page_done_) {
    task();
  } else {
    after_first_page_.push_back(std::move(task));
  }
}

void OrvaneApp::FirstPageDrawn() {
  TraceStart("first paint");
  // The frame's drawing goes to the display when the event loop is about to wait: the tasks follow
  // that, so that the display draws the page while they run.
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher) {
    QTimer::singleShot(0, this, &OrvaneApp::RunAfterFirstPage);
    return;
  }
  connect(
      dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
      [this] { QTimer::singleShot(0, this, &OrvaneApp::RunAfterFirstPage); }, Qt::SingleShotConnection);
}

void OrvaneApp::RunAfterFirstPage() {
  if (first_page_done_) return;
  first_page_done_ = true;
  TraceStart("after first page");
  std::vector<std::function<void()>> tasks;
  tasks.swap(after_first_page_);
  for (auto& task : tasks) task();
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
    document_.SetCaption(QString("Lumora:") + Local(CurrentFileName));
    view->eng().curpagen = 0;
    view->LoadPage(0);
    view->Invalidate();
    view->Watch(CurrentFileName);
    Remember(true);
    return;
  }
  view->Watch("");
  if (!CurrentFileName.empty()) Remember(false);
  if (!CurrentFileName.empty()) {
    QMessageBox box(QMessageBox::NoIcon, Local(CurrentFileName), "Open fail !", QMessageBox::Ok, view);
    box.exec();
    // Then why, where it stays in sight.
    if (frame_ && !view->load_failure().empty())
      frame_->statusBar()->showMessage(Local(view->load_failure()));
  }
}

void OrvaneApp::Remember(bool opened) {
  const QString path = QFileInfo(Local(CurrentFileName)).absoluteFilePath();
  if (!starting_) {
    RememberFile(path, opened);
    return;
  }
  // The document of the command line: the desktop's settings are read and written once its first
  // page is on the screen.
  AfterFirstPage([this, path, opened] { RememberFile(path, opened); });
}

QStringList OrvaneApp::RecentFiles() const {
  QString why;
  const std::unique_ptr<QSettings> settings = DesktopSettings(why);
  if (!settings) {
    StoreRefused(why);
    return recent_kept_;
  }
  return settings->value(kRecentKey).toStringList().mid(0, kRecentFiles);
}

void OrvaneApp::RememberFile(const QString& path, bool opened) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList list = RecentFiles();
  if (!opened && !list.contains(absolute)) return;
  list.removeAll(absolute);
  if (opened) list.prepend(absolute);
  list = list.mid(0, kRecentFiles);
  QString why;
  if (const std::unique_ptr<QSettings> settings = DesktopSettings(why)) {
    settings->setValue(kRecentKey, list);
  } else {
    recent_kept_ = list;
  }
  if (frame_) frame_->FillRecentMenu();
}

void OrvaneApp::StoreRefused(const QString& why) const {
  const QString message = "Recent files kept for this session only: " + why;
  if (!store_refusal_said_) {
    store_refusal_said_ = true;
    std::cerr << "lumora: " << message.toLocal8Bit().constData() << '\n';
  }
  if (frame_ && !store_refusal_shown_) {
    store_refusal_shown_ = true;
    frame_->statusBar()->showMessage(message);
  }
}

void OrvaneApp::OpenRecent(const QString& path) {
  TMyWindow* view = frame_ ? frame_->Client() : nullptr;
  if (!view || document_.printing()) return;
  const std::string name = path.toLocal8Bit().toStdString();
  CurrentFileName.clear();
  if (!view->CanClose()) return;
  OpenDocument(&name);
}

void OrvaneApp::CmOpen() {
  TMyWindow* view = frame_ ? frame_->Client() : nullptr;
  if (!view || document_.printing()) return;
  // The document stays as it is until a new file has been chosen: a cancelled dialog changes nothing.
  std::string chosen;
  if (!open_dialog(frame_, open_dialog_data_, chosen)) return;
  CurrentFileName.clear();
  if (!view->CanClose()) return;
  OpenDocument(&chosen);
}

void OrvaneApp::DropFiles(const QStringList& names) {
  // Only the first file opens; the caption and a later print name that file.
  if (names.isEmpty() || document_.printing()) return;
  const std::string first = names.front().toLocal8Bit().toStdString();
  OpenDocument(&first);
}

void OrvaneApp::CmAbout() {
  OrvaneAboutDlg dialog(frame_, &ProgramVersionBlock());
  dialog.exec();
}

void OrvaneApp::CmFindText() {
  if (text_tools_) text_tools_->OpenFindBar();
}

void OrvaneApp::CmFindNext() {
  if (text_tools_) text_tools_->FindNext();
}

void OrvaneApp::CmFindPrevious() {
  if (text_tools_) text_tools_->FindPrevious();
}

void OrvaneApp::CmCopyText() {
  if (text_tools_) text_tools_->CopyText();
}

bool OrvaneApp::CeText() { return text_tools_ && text_tools_->HasDocument(); }

}  // namespace shell
