// The print job around a printout: the printout's range query, a PDF document of our own drawn page by
// page at the printer's resolution on the paper of the job, the progress dialog with Cancel, events
// pumped between pages, the hand-over to CUPS, and the error box.
#pragma once

#include <QDialog>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <functional>

class QLabel;
class QPainter;
class QPushButton;

namespace engine {
class DeviceContext;
}

namespace shell {

class Printer;

// The printout a job prints: its title, its range query, its has-page test and its page step.
class Printout {
 public:
  explicit Printout(QString title) : title_(std::move(title)) {}
  virtual ~Printout() = default;

  const QString& Title() const { return title_; }
  // Called first: the page bounds and the pages to print. False when the user cancelled the job.
  virtual bool GetDialogInfo(int& min_page, int& max_page, int& sel_from, int& sel_to) = 0;
  virtual bool HasPage(int page) = 0;
  // The paper the document is laid out on, in inches, for a job whose printer has no paper of the
  // user's choice.
  virtual QSizeF Paper() const { return {8.5, 11}; }
  // Draws page `page` (1-based) on DC(); `band` is the part of the page in device pixels.
  virtual void PrintPage(int page, const QRect& band) = 0;

  // The job's device context and page size while the job runs; null before and after.
  engine::DeviceContext* DC() const { return dc_; }
  QSize PageSize() const { return page_size_; }
  void SetPrintParams(engine::DeviceContext* dc, QSize page_size) {
    dc_ = dc;
    page_size_ = page_size;
  }

 private:
  QString title_;
  engine::DeviceContext* dc_ = nullptr;
  QSize page_size_;
};

// The modeless dialog while a job runs: "Printing", the title, the printer and its port, Cancel.
class PrintProgressDialog : public QDialog {
  Q_OBJECT

 public:
  PrintProgressDialog(QWidget* owner, const QString& title, const QString& device, const QString& port);
  bool Cancelled() const { return cancelled_; }
  QPushButton* CancelButton() const { return cancel_; }
  QStringList Lines() const;
  // Cancel, Escape and the close box all ask the job to stop after its page.
  void reject() override;

 private:
  QLabel* lines_[4] = {};
  QPushButton* cancel_ = nullptr;
  bool cancelled_ = false;
};

// Why a job ended without printing, with the texts of the error box.
enum class PrintError { kNone, kOutOfMemory, kOutOfDisk, kAbortedInManager, kCanceled, kGeneral };
const char* PrintErrorText(PrintError error);
// The error box's text for a document that was not printed: "'<title>' not printed. <why>."
QString NotPrintedText(const QString& title, const QString& why);

struct PrintJobHooks {
  // After each page has been drawn and events pumped (for progress and for tests).
  std::function<void(int page)> page_printed;
  // Shows the error box; by default a QMessageBox "Print Error".
  std::function<void(QWidget* owner, const QString& caption, const QString& text)> message;
};

// The paper of a job: a paper chosen in Print Setup or the print dialog, else the document's; with the
// name of its size for the print server (a PPD name such as "A4", or "Custom.WxH" in points).
struct PrintPaper {
  double width = 0, height = 0;  // inches
  QString media;
};
PrintPaper JobPaper(const Printout& printout, const Printer& printer);

// Runs the job of `printout` on `printer`, with `parent` disabled while it runs. Gives true when a
// document was handed to the printer, false when nothing was printed (cancelled in the print dialog,
// an error that the box reported, or no pages in the range).
bool RunPrintJob(QWidget* parent, Printout& printout, Printer& printer, const PrintJobHooks& hooks);

// Asks a running job to stop after the page being printed, as the Cancel button does.
void CancelRunningPrintJob();

}  // namespace shell
