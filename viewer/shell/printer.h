// The printer object: a QPrinter on the system's default printer at the resolution its queue prints
// at, with the set-up data a job uses (the page range, its bounds and the error code). The QPrinter
// carries the dialogs' choices (printer, paper, orientation, copies, a file) for later jobs; the job
// itself draws its own PDF.
#pragma once

#include <QPageSize>
#include <QString>
#include <memory>

class QPrinter;

namespace shell {

class Printer {
 public:
  // The printer named `default_name`, the system's default printer; with an empty name there is none
  // and the error code is set.
  explicit Printer(const QString& default_name);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // 0 when a default printer is set up.
  int Error() const { return error_; }
  // The system's default printer when this object was made. A later change of the default replaces the
  // object; a printer chosen in Print Setup does not count as a change.
  const QString& DefaultName() const { return default_name_; }

  QPrinter& Device() { return *device_; }
  const QPrinter& Device() const { return *device_; }
  // The resolution the printer prints at, in dots per inch.
  int Resolution() const;
  // The paper chosen in a dialog, in inches (turned for landscape): a size other than the queue's own
  // default, or any size turned. False while the printer has the queue's own paper upright.
  bool ChosenPaper(double& width, double& height) const;
  // After a dialog has changed the printer: the resolution follows the newly chosen queue.
  void Chosen();

  // The device (queue) name and the port it is connected to, as the progress dialog shows them. A
  // printer switched to a file by the print dialog is the file.
  bool ToFile() const;
  QString DeviceName() const;
  QString PortName() const;

  // The set-up data's page range and its bounds.
  int from_page = 1, to_page = 1, min_page = 1, max_page = 1;

 private:
  void TakeQueueResolution();

  std::unique_ptr<QPrinter> device_;
  QString default_name_;
  QString resolved_for_;   // the queue whose resolution and default paper the device has
  QPageSize queue_paper_;  // that queue's own default paper
  int error_ = 0;
};

}  // namespace shell
