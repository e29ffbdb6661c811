// The application object: the current document's name, the printing flag, the printer, and the
// handlers of the commands that belong to the application (Open, Print, Print Setup, About, drops).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/shell/document_model.h"

class QPrinter;

namespace shell {

class Printer;
class SDIDecFrame;
class TextTools;
class TMyWindow;

// The file-open dialog's data: its filters. The old dialog's flags (file must exist, read-only hidden)
// are the Qt dialog's existing-file mode, which has no read-only box.
struct OpenDialogData {
  QStringList filters = {"All Files (*.dvi)", "All Files (*.*)"};
};

// What the command line asks: the file of argument 1 (after Qt's own options and -iconic are taken off)
// and a minimized start.
struct StartArguments {
  std::string file;
  bool minimized = false;
  std::string source_position;  // --source-position LINE:FILE: the page of that line, marked
};
StartArguments ReadStartArguments(const QStringList& args);

// With LUMORA_TRACE_START set in the environment, a line "lumora: start STEP T" on standard error,
// T the steady clock's time in milliseconds (the clock window-timer --trace gives its fork on), so
// that the steps of a start-up can be timed against what the screen shows. Nothing otherwise.
void TraceStart(const char* step);

// The file of the desktop settings (the recent files): Big5TeX/lumora.conf in the user's configuration
// folder, or in the folder tests set.
QString DesktopSettingsFile();
void SetDesktopSettingsFolder(const QString& folder);

class OrvaneApp : public QObject {
  Q_OBJECT

 public:
  // The application's name, the frame's first caption.
  static constexpr char kName[] = "Lumora";

  OrvaneApp();
  ~OrvaneApp() override;

  // Builds the view (which reads lumora.ini), the frame with its menu, bars and icon, and opens the
  // document named in CurrentFileName.
  void SetupMainWindow();
  // SetupMainWindow, then shows the frame (maximized, or minimized when asked) and makes it a drop
  // target.
  void InitInstance(bool minimized);

  // Runs `task` once the first page is on the screen (or, for a window that draws none, such as a
  // minimized one, a moment after start): what the first page does not need waits for it. At once
  // when that time has come already; tasks run in the order given.
  void AfterFirstPage(std::function<void()> task);
  bool first_page_done() const { return first_page_done_; }

  // Loads CurrentFileName (after copying `name` into it, when given) into the view.
  void OpenDocument(const std::string* name = nullptr);

  // Command handlers.
  void CmOpen();
  void CmPrint();
  void CmPrintSetup();
  void CmAbout();
  // The Search menu: the find bar, the next and the previous place, the selection's text to the
  // clipboard; enabled while a document is shown and no job runs.
  void CmFindText();
  void CmFindNext();
  void CmFindPrevious();
  void CmCopyText();
  bool CeText();
  TextTools* text_tools() const { return text_tools_.get(); }
  // Enabling of Print and Print Setup: a default printer is set up (and no job runs). The system is
  // first asked once the first page is on the screen (AfterFirstPage), or when a menu opens before
  // that, so that its answer does not hold up the start; until then both commands are grey.
  bool CePrint();
  bool printer_asked() const { return printer_asked_; }
  // Asks the system for its default printer now, if it has not been asked, and updates the enabling.
  void AskPrinter();
  // The check of the system's default printer, made when the application becomes active and on a
  // timer: when the default has changed since the printer object was made, the object is replaced (the
  // choices of Print Setup go with it). Gives true when it replaced the object.
  bool WinIniChanged();
  // A request to close the frame while a job runs: the job stops after its page, then the frame closes.
  void CloseAfterPrinting();
  // Opens the first of the dropped files; the names come in the order of the drop.
  void DropFiles(const QStringList& names);

  // The documents opened last, newest first, at most kRecentFiles, kept in the desktop's settings for
  // the program (QSettings), not in lumora.ini. Each successful opening puts its file first. When the
  // settings' file is no regular file, the list lives as long as the program, which says so once.
  static constexpr int kRecentFiles = 8;
  QStringList RecentFiles() const;
  // Opens a file of the list; one that no longer opens leaves it.
  void OpenRecent(const QString& path);

  SDIDecFrame* frame() const { return frame_; }
  // The document shown and the print job, as the frame, the view and the text tools follow them.
  DocumentModel& Document() { return document_; }
  const DocumentModel& Document() const { return document_; }
  TMyWindow* ViewWindow = nullptr;
  std::string CurrentFileName;
  int16_t PrintingActive = 0;  // set through Document().SetPrinting, so that its observers hear

  // Seams for tests: the default printer's name (empty: none), and the file-open dialog, which gives
  // the chosen name or nothing when cancelled.
  std::function<QString()> default_printer_name;
  std::function<bool(QWidget* owner, const OpenDialogData& data, std::string& name)> open_dialog;
  // The print dialog of a job's range query (gives the range; false when cancelled), the Print Setup
  // dialog, and the box of a failed job.
  std::function<bool(QWidget* owner, QPrinter& printer, int min_page, int max_page, int& from, int& to)>
      print_dialog;
  std::function<bool(QWidget* owner, QPrinter& printer)> setup_dialog;
  std::function<void(QWidget* owner, const QString& caption, const QString& text)> print_message;

  // The printer object; null until first needed.
  Printer* printer_object() const { return PrinterObject.get(); }
  // The timer of the default-printer check (a few seconds).
  QTimer& printer_watch() { return printer_watch_; }

 signals:
  // A page of a print job has been drawn (1-based).
  void pagePrinted(int page);

 private:
  Printer& EnsurePrinter();
  void RememberFile(const QString& path, bool opened);
  // RememberFile for CurrentFileName; after the first page for the document of the start.
  void Remember(bool opened);
  void StoreRefused(const QString& why) const;
  void WatchPrinter();
  void FirstPageDrawn();
  void RunAfterFirstPage();

  DocumentModel document_{*this};
  SDIDecFrame* frame_ = nullptr;
  std::unique_ptr<TextTools> text_tools_;
  OpenDialogData open_dialog_data_;
  std::unique_ptr<Printer> PrinterObject;
  QTimer printer_watch_;
  bool printer_asked_ = false;
  bool first_page_done_ = false;
  bool starting_ = false;  // SetupMainWindow opens the command line's document
  std::vector<std::function<void()>> after_first_page_;
  bool close_after_printing_ = false;
  bool setup_open_ = false;
  QStringList recent_kept_;  // the recent files, while the settings' file cannot be used
  mutable bool store_refusal_said_ = false;
  mutable bool store_refusal_shown_ = false;
};

}  // namespace shell
