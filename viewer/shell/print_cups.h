// What the print job asks the CUPS server directly: a queue's resolution, whether it still takes jobs,
// where it is connected, and the hand-over of a finished PDF document. Qt's own CUPS engine hands the
// file over without telling whether the server took it, so a job that the server refused would pass
// for printed.
#pragma once

#include <QString>

namespace shell {

// The resolution the queue prints at when nothing else is asked (its "printer-resolution-default"),
// in dots per inch; 0 when the server does not say.
int QueueResolution(const QString& queue);

// The queue's device URI, as lpstat -v shows it; empty when unknown.
QString QueueDeviceUri(const QString& queue);

enum class QueueState {
  kReady,    // known, enabled and accepting jobs
  kStopped,  // disabled, or rejecting jobs
  kGone,     // unknown to the server, or no server answers
};
QueueState CheckQueue(const QString& queue);

struct JobOptions {
  int copies = 1;
  bool collate = true;
  QString media;  // a PPD page-size name such as "Letter" or "A4"; empty for the queue's default
};

enum class SubmitResult {
  kPrinted,  // the server took the document
  kRefused,  // the queue is gone, disabled or rejects jobs
  kFailed,   // any other error
};
// Hands the PDF file at `path` to the queue as one job titled `title`. `why` gets the server's reason
// when it is not taken.
SubmitResult SubmitPdf(const QString& queue, const QString& title, const QString& path,
                       const JobOptions& options, QString& why);

}  // namespace shell
