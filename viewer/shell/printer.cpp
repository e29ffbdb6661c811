/*
 * Keeps a QPrinter in step with the queue it names. The constructor and Chosen() both use
 * TakeQueueResolution(), which records the queue's name, resolution and default paper;
 * ChosenPaper() later compares the device's paper with that record. Chosen() therefore has to run
 * after a dialog has worked on the device.
 */
#include "viewer/shell/printer.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

#include "viewer/shell/print_cups.h"

namespace shell {

Printer::Printer(const QString& default_name)
    : device_(std::make_unique<QPrinter>(QPrinter::HighResolution)), default_name_(default_name) {
  error_ = default_name.isEmpty() ? 1 : 0;
  // The QPrinter exists even without a default printer, so Device() can still be called; only the
  // queue's set-up is skipped.
  if (error_) return;
  const QPrinterInfo info = QPrinterInfo::printerInfo(default_name);
  device_->setPrinterName(default_name);
  // Qt keeps its own first paper (A4) when the queue supports it; the queue's own default is meant.
  if (!info.isNull() && info.defaultPageSize().isValid()) device_->setPageSize(info.defaultPageSize());
  // One logical unit is one printer pixel from the paper's corner: the page is never scaled.
  device_->setFullPage(true);
  TakeQueueResolution();
}

Printer::~Printer() = default;

void Printer::TakeQueueResolution() {
  resolved_for_ = device_->printerName();
  // When the queue gives no resolution (0 or less), the device keeps the one it had.
  if (const int dpi = QueueResolution(resolved_for_); dpi > 0) device_->setResolution(dpi);
  const QPrinterInfo info = QPrinterInfo::printerInfo(resolved_for_);
  queue_paper_ = !info.isNull() && info.defaultPageSize().isValid() ? info.defaultPageSize()
                                                                    : device_->pageLayout().pageSize();
}

int Printer::Resolution() const { return device_->resolution(); }

bool Printer::ChosenPaper(double& width, double& height) const {
  const QPageLayout layout = device_->pageLayout();
  if (layout.orientation() == QPageLayout::Portrait && layout.pageSize().isEquivalentTo(queue_paper_))
    return false;
  // Points are 1/72 inch and already turned: Letter in landscape is 792 x 612 points, so 11 x 8.5
  // inches.
  const QRectF points = layout.fullRectPoints();
  width = points.width() / 72;
  height = points.height() / 72;
  return width > 0 && height > 0;
}

void Printer::Chosen() {
  device_->setFullPage(true);
  // A file has no queue to ask, and an unchanged name means the recorded values still hold.
  if (!ToFile() && device_->printerName() != resolved_for_) TakeQueueResolution();
}

bool Printer::ToFile() const {
  return device_->outputFormat() == QPrinter::PdfFormat && !device_->outputFileName().isEmpty();
}

QString Printer::DeviceName() const { return ToFile() ? QString("PDF") : device_->printerName(); }

QString Printer::PortName() const {
  if (ToFile()) return device_->outputFileName();
  const QString uri = QueueDeviceUri(device_->printerName());
  return uri.isEmpty() ? device_->printerName() : uri;
}

}  // namespace shell
