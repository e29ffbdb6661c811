#include "viewer/shell/print_cups.h"

#include <cups/cups.h>

#include <QByteArray>
#include <string>

namespace shell {
namespace {

// One destination as the server describes it now; freed with the object.
class Dest {
 public:
  explicit Dest(const QString& queue) : name_(queue.toLocal8Bit()) {
    if (!name_.isEmpty()) dest_ = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name_.constData(), nullptr);
  }
  ~Dest() {
    if (dest_) cupsFreeDests(1, dest_);
  }
  Dest(const Dest&) = delete;
  Dest& operator=(const Dest&) = delete;

  cups_dest_t* get() const { return dest_; }
  const char* Option(const char* name) const {
    return dest_ ? cupsGetOption(name, dest_->num_options, dest_->options) : nullptr;
  }

 private:
  QByteArray name_;
  cups_dest_t* dest_ = nullptr;
};

}  // namespace

int QueueResolution(const QString& queue) {
  Dest dest(queue);
  if (!dest.get()) return 0;
  int dpi = 0;
  if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get())) {
    if (ipp_attribute_t* attr =
            cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest.get(), info, "printer-resolution")) {
      int y = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      const int x = ippGetResolution(attr, 0, &y, &units);
      dpi = units == IPP_RES_PER_CM ? static_cast<int>(x * 2.54 + 0.5) : x;
    }
    cupsFreeDestInfo(info);
  }
  return dpi > 0 ? dpi : 0;
}

QString QueueDeviceUri(const QString& queue) {
  Dest dest(queue);
  const char* uri = dest.Option("device-uri");
  if (!uri) uri = dest.Option("printer-uri-supported");
  return uri ? QString::fromUtf8(uri) : QString();
}

QueueState CheckQueue(const QString& queue) {
  Dest dest(queue);
  if (!dest.get()) return QueueState::kGone;
  const char* state = dest.Option("printer-state");
  const char* accepting = dest.Option("printer-is-accepting-jobs");
  if ((state && std::string(state) == "5") || (accepting && std::string(accepting) == "false"))
    return QueueState::kStopped;
  return QueueState::kReady;
}

SubmitResult SubmitPdf(const QString& queue, const QString& title, const QString& path,
                       const JobOptions& options, QString& why) {
  cups_option_t* opts = nullptr;
  int n = 0;
  const QByteArray copies = QByteArray::number(options.copies > 0 ? options.copies : 1);
  n = cupsAddOption("copies", copies.constData(), n, &opts);
  if (options.copies > 1) {
    n = cupsAddOption(
        "multiple-document-handling",
        options.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies", n,
        &opts);
  }
  const QByteArray media = options.media.toUtf8();
  if (!media.isEmpty()) n = cupsAddOption("media", media.constData(), n, &opts);
  const QByteArray name = queue.toLocal8Bit(), file = path.toLocal8Bit(), job_title = title.toUtf8();
  const int job = cupsPrintFile(name.constData(), file.constData(), job_title.constData(), n, opts);
  cupsFreeOptions(n, opts);
  if (job > 0) return SubmitResult::kPrinted;
  const ipp_status_t status = cupsLastError();
  why = QString::fromUtf8(cupsLastErrorString());
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_NOT_POSSIBLE:
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return SubmitResult::kRefused;
    default:
      return SubmitResult::kFailed;
  }
}

}  // namespace shell
