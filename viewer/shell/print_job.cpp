/*
 * Runs one print job from page range to hand-over. RunPrintJob draws the pages into a temporary
 * PDF and, once that is closed without error, copies it to the chosen file or submits it to the
 * CUPS queue, so a cancelled or failed drawing sends nothing. Events are processed between pages;
 * that is how a press of Cancel, or CancelRunningPrintJob through the shared running_dialog
 * pointer, sets the flag that the page loop reads. The first error found is kept and decides the
 * message at the end.
 */
#include "viewer/shell/print_job.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>

#include "viewer/engine/qt/pdf_device_context.h"
#include "viewer/shell/print_cups.h"
#include "viewer/shell/printer.h"

namespace shell {
namespace {

// The progress dialog of the job that runs; at most one job runs at a time.
PrintProgressDialog* running_dialog = nullptr;

// A failed write is most often a full disk; the temporary folder says which it was.
PrintError WriteFailure() {
  // The limit is 1 MiB (1 << 20 bytes): with less than that free, the failure is put down to the
  // disk.
  const QStorageInfo storage(QDir::tempPath());
  return storage.isValid() && storage.bytesAvailable() < (1 << 20) ? PrintError::kOutOfDisk
                                                                   : PrintError::kGeneral;
}

// The queue's state as the job began, against which a later check tells that it went away.
bool WentAway(QueueState now, QueueState at_start) {
  // A queue already stopped at the start does not count as gone while it merely stays stopped;
  // only one that was ready and then stopped, or that vanished, ends the job.
  return now == QueueState::kGone || (now == QueueState::kStopped && at_start == QueueState::kReady);
}

// A question to the server costs about half a millisecond, as much as drawing a page: between pages
// the queue is asked again once this many milliseconds have passed, and always before the hand-over.
constexpr qint64 kQueueCheckMs = 200;

void ShowBox(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace

// The dialog is not modal and has no loop of its own: the job shows it, keeps drawing, and lets it
// react by processing events.
PrintProgressDialog::PrintProgressDialog(QWidget* owner, const QString& title, const QString& device,
                                         const QString& port)
    : QDialog(owner) {
  setObjectName("PrintProgress");
  setWindowTitle("Print");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  const QString texts[4] = {"Printing", title, QString("on the %1 Printer").arg(device),
                            QString("connected to %1").arg(port)};
  for (int i = 0; i < 4; ++i) {
    lines_[i] = new QLabel(texts[i], this);
    lines_[i]->setAlignment(Qt::AlignHCenter);
    // Plain text, so that a title containing markup characters appears as it is written.
    lines_[i]->setTextFormat(Qt::PlainText);
    layout->addWidget(lines_[i]);
  }
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("Cancel");
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  connect(cancel_, &QPushButton::clicked, this, &PrintProgressDialog::reject);
}

QStringList PrintProgressDialog::Lines() const {
  QStringList lines;
  for (const QLabel* label : lines_) lines << label->text();
  return lines;
}

// The base class's reject(), which would hide the dialog, is not called. Escape and closing the
// window arrive here as well as the button, and repeated calls do no harm.
void PrintProgressDialog::reject() {
  // The dialog stays up until the page being printed is done; the job then ends.
  cancelled_ = true;
  cancel_->setEnabled(false);
}

// The texts carry no full stop, since NotPrintedText adds it.
const char* PrintErrorText(PrintError error) {
  switch (error) {
    case PrintError::kOutOfMemory:
      return "Out of memory";
    case PrintError::kOutOfDisk:
      return "Out of disk space";
    case PrintError::kAbortedInManager:
      return "Printing aborted in Print Manager";
    case PrintError::kCanceled:
      return "Printing canceled";
    case PrintError::kGeneral:
    case PrintError::kNone:
      break;
  }
  return "Error encountered during print";
}

void CancelRunningPrintJob() {
  if (running_dialog) running_dialog->reject();
}

QString NotPrintedText(const QString& title, const QString& why) {
  // Both values go in with one arg() call, so a "%2" inside the title is not taken for a
  // placeholder. A title "a.dvi" with "Printing canceled" gives "'a.dvi' not printed. Printing
  // canceled."
  return QString("'%1' not printed. %2.").arg(title, why);
}

PrintPaper JobPaper(const Printout& printout, const Printer& printer) {
  PrintPaper paper;
  if (!printer.ChosenPaper(paper.width, paper.height)) {
    const QSizeF document = printout.Paper();
    paper.width = document.width();
    paper.height = document.height();
  }
  // The server is told the size upright; a page wider than high is turned by its filters.
  const QSizeF points(std::min(paper.width, paper.height) * 72, std::max(paper.width, paper.height) * 72);
  const QPageSize size(points, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
  if (size.isValid() && size.id() != QPageSize::Custom) {
    paper.media = size.key();
  } else {
    // A size without a known name is given in whole points: 5 by 10 inches gives "Custom.360x720".
    paper.media = QString("Custom.%1x%2").arg(std::lround(points.width())).arg(std::lround(points.height()));
  }
  return paper;
}

// Returns true only when at least one page was drawn and the document was handed over. An empty
// range or a printout without pages returns false with no message; errors are reported before
// false is returned.
bool RunPrintJob(QWidget* parent, Printout& printout, Printer& printer, const PrintJobHooks& hooks) {
  QWidget* owner = parent ? parent->window() : nullptr;
  auto message = [&](const QString& caption, const QString& text) {
    if (hooks.message) {
      hooks.message(owner, caption, text);
    } else {
      ShowBox(owner, caption, text);
    }
  };

  int min_page = 1, max_page = 1, from = 1, to = 1;
  if (!printout.GetDialogInfo(min_page, max_page, from, to)) return false;
  // The request is cut to the pages there are: 10 to 99 of 12 pages prints 10 to 12, while 20 to
  // 30 leaves from above to, and nothing is printed.
  from = std::max(from, min_page);
  to = std::min(to, max_page);
  if (from > to) return false;

  QPrinter& device = printer.Device();
  const bool to_file = printer.ToFile();
  const QString queue = device.printerName();
  // Printing to a file involves no queue, so the server is not asked.
  const QueueState at_start = to_file ? QueueState::kReady : CheckQueue(queue);
  if (at_start == QueueState::kGone) {
    // No printer to make a device context for: the job does not start.
    message("Print Error", "Printer error");
    return false;
  }

  // The pages go into a PDF file of our own; only a complete document is handed over.
  QTemporaryFile temp(QDir::tempPath() + "/lumora-print-XXXXXX.pdf");
  PrintError error = PrintError::kNone;
  int printed = 0;
  std::optional<PrintProgressDialog> progress;
  const PrintPaper paper = JobPaper(printout, printer);
  std::FILE* file = nullptr;
  if (temp.open()) {
    // fclose() closes the descriptor it is given, so the stream gets a duplicate and the temporary
    // file keeps its own. If fdopen fails, nobody else owns the duplicate and it is closed by
    // hand.
    const int fd = dup(temp.handle());
    file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr && fd >= 0) close(fd);
  }
  if (file == nullptr) {
    error = WriteFailure();
  } else {
    progress.emplace(owner, printout.Title(), printer.DeviceName(), printer.PortName());
    running_dialog = &*progress;
    progress->show();
    // Events are processed while the job runs, so the parent is disabled to keep input away from
    // it until the job ends.
    if (parent) parent->setEnabled(false);
    QCoreApplication::processEvents();

    try {
      const double dpi = printer.Resolution();
      engine::qt::PdfDocument doc(file, dpi, paper.width, paper.height, printout.Title().toStdString());
      // The page in whole device dots, fractions cut off: at 300 dpi, 8.5 by 11 inches is 2550 by
      // 3300.
      const QRect page(0, 0, static_cast<int>(std::trunc(dpi * paper.width)),
                       static_cast<int>(std::trunc(dpi * paper.height)));
      QElapsedTimer since_check;
      since_check.start();
      for (int n = from; n <= to; ++n) {
        // A missing page ends the loop without an error; the pages drawn before it are still
        // handed over.
        if (!printout.HasPage(n)) break;
        printout.SetPrintParams(&doc.BeginPage(), page.size());
        printout.PrintPage(n, page);
        // The context belongs to the PDF document, so the printout must not keep it beyond the
        // page.
        printout.SetPrintParams(nullptr, {});
        doc.EndPage();
        ++printed;
        if (doc.failed()) {
          error = WriteFailure();
          break;
        }
        // This must come before the test of Cancelled(), since it delivers the click that sets the
        // flag.
        QCoreApplication::processEvents();
        if (hooks.page_printed) hooks.page_printed(n);
        if (progress->Cancelled()) {
          error = PrintError::kCanceled;
        } else if (!to_file && since_check.elapsed() >= kQueueCheckMs) {
          since_check.restart();
          if (WentAway(CheckQueue(queue), at_start)) error = PrintError::kAbortedInManager;
        }
        if (error != PrintError::kNone) break;
      }
      // Finish() stands first in the condition so that it runs after a cancel or an error too; its
      // own failure counts only if nothing went wrong earlier.
      if (!doc.Finish() && error == PrintError::kNone) error = WriteFailure();
    } catch (const std::bad_alloc&) {
      // The exception may have come from the middle of a page, with the printout still pointing at
      // a context that is now destroyed.
      printout.SetPrintParams(nullptr, {});
      error = PrintError::kOutOfMemory;
    }
    // Closing writes out what the stream still buffers, so a full disk may show only here. It has
    // to happen before the file is copied or submitted.
    if (std::fclose(file) != 0 && error == PrintError::kNone) error = WriteFailure();

    if (error == PrintError::kNone && printed > 0 && !to_file && WentAway(CheckQueue(queue), at_start))
      error = PrintError::kAbortedInManager;
    if (error == PrintError::kNone && printed > 0) {
      if (to_file) {
        const QString target = device.outputFileName();
        // QFile::copy does not overwrite, so an existing target is removed first.
        QFile::remove(target);
        if (!QFile::copy(temp.fileName(), target)) error = WriteFailure();
      } else {
        JobOptions options;
        // The PDF holds each page once; copies and collation are left to the server.
        options.copies = device.copyCount();
        options.collate = device.collateCopies();
        options.media = paper.media;
        QString why;
        switch (SubmitPdf(queue, printout.Title(), temp.fileName(), options, why)) {
          case SubmitResult::kPrinted:
            break;
          case SubmitResult::kRefused:
            error = PrintError::kAbortedInManager;
            break;
          case SubmitResult::kFailed:
            error = PrintError::kGeneral;
            break;
        }
      }
    }
    // Cleared before the dialog is destroyed, so that a later CancelRunningPrintJob finds no job.
    // The parent is enabled again before any error box opens over its window.
    running_dialog = nullptr;
    progress->hide();
    if (parent) parent->setEnabled(true);
  }
  if (error != PrintError::kNone) {
    message("Print Error", NotPrintedText(printout.Title(), PrintErrorText(error)));
    return false;
  }
  return printed > 0;
}

}  // namespace shell
