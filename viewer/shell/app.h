// The application object: the current document's name, the printing flag, the printer, and the
// handlers of the commands that belong to the application (Open, Print, Print Setup, About, drops).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPrinter;

namespace shell {

class SDIDecFrame;
class TMyWindow;

// The file-open dialog's data: its flags, filters and the field that receives the chosen name.
struct OpenDialogData {
  unsigned flags = 0x1006;  // file must exist, hide read-only, overwrite prompt
  QStringList filters = {"All Files (*.dvi)", "All Files (*.*)"};
};

// What the command line asks: the file of argument 1 (after Qt's own options and -iconic are taken off)
// and a minimized start.
struct StartArguments {
  std::string file;
  bool minimized = false;
};
StartArguments ReadStartArguments(const QStringList& args);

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

  // Loads CurrentFileName (after copying `name` into it, when given) into the view.
  void OpenDocument(const std::string* name = nullptr);

  // Command handlers.
  void CmOpen();
  void CmPrint();
  void CmPrintSetup();
  void CmAbout();
  // Enabling of Print and Print Setup: a default printer is set up.
  bool CePrint();
  // Opens the first of the dropped files; the names come in the order of the drop.
  void DropFiles(const QStringList& names);

  SDIDecFrame* frame() const { return frame_; }
  TMyWindow* ViewWindow = nullptr;
  std::string CurrentFileName;
  int16_t PrintingActive = 0;

  // Seams for tests: the default printer's name (empty: none), and the file-open dialog, which gives
  // the chosen name or nothing when cancelled.
  std::function<QString()> default_printer_name;
  std::function<bool(QWidget* owner, const OpenDialogData& data, std::string& name)> open_dialog;

 private:
  SDIDecFrame* frame_ = nullptr;
  OpenDialogData open_dialog_data_;
  std::unique_ptr<QPrinter> PrinterObject;
  QString printer_name_;
};

}  // namespace shell
