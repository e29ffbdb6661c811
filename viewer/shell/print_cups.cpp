/*
 * Asks the CUPS server about print queues and hands finished PDF files to it, through function
 * pointers looked up in libcups at run time. Queue questions build a Dest, which fetches the
 * server's description of one queue and frees it again, and then read options from it. Without the
 * library or the queue, the Dest holds null, and each question turns that into its own "unknown"
 * answer. SubmitPdf needs no Dest but must test that the library is loaded before calling through
 * the pointers.
 */
#include "viewer/shell/print_cups.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <QByteArray>
#include <string>

namespace shell {
namespace {

// libcups and what it brings (GnuTLS, Kerberos, Avahi) cost every start-up several milliseconds of
// loading though most sessions never print: it is loaded at the first question to the server.
struct Cups {
  // These pointers may be used only when loaded() is true. After a failed load some or all of them
  // are still null.
  decltype(&::cupsGetNamedDest) GetNamedDest = nullptr;
  decltype(&::cupsFreeDests) FreeDests = nullptr;
  decltype(&::cupsGetOption) GetOption = nullptr;
  decltype(&::cupsCopyDestInfo) CopyDestInfo = nullptr;
  decltype(&::cupsFindDestDefault) FindDestDefault = nullptr;
  decltype(&::cupsFreeDestInfo) FreeDestInfo = nullptr;
  decltype(&::ippGetResolution) GetResolution = nullptr;
  decltype(&::cupsAddOption) AddOption = nullptr;
  decltype(&::cupsFreeOptions) FreeOptions = nullptr;
  decltype(&::cupsPrintFile) PrintFile = nullptr;
  decltype(&::cupsLastError) LastError = nullptr;
  decltype(&::cupsLastErrorString) LastErrorString = nullptr;
  std::string error;  // why the library is not there, when it is not

  bool loaded() const { return error.empty(); }
};

// F is deduced from the member passed in, so the untyped address from dlsym gets the exact
// signature declared in the CUPS header.
template <typename F>
bool Bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

// The static is filled on the first call and kept, failure included: a library that could not be
// loaded is not tried again in this process.
const Cups& Library() {
  static const Cups cups = [] {
    Cups c;
    // RTLD_NOW resolves the library's own symbols here, so an incomplete installation shows up as
    // a load error rather than in a later call.
    void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      c.error = why ? why : "libcups.so.2 cannot be loaded";
      return c;
    }
    // The library stays loaded for the rest of the process, as if it were linked.
    const bool all =
        Bind(library, "cupsGetNamedDest", c.GetNamedDest) && Bind(library, "cupsFreeDests", c.FreeDests) &&
        Bind(library, "cupsGetOption", c.GetOption) && Bind(library, "cupsCopyDestInfo", c.CopyDestInfo) &&
        Bind(library, "cupsFindDestDefault", c.FindDestDefault) &&
        Bind(library, "cupsFreeDestInfo", c.FreeDestInfo) &&
        Bind(library, "ippGetResolution", c.GetResolution) && Bind(library, "cupsAddOption", c.AddOption) &&
        Bind(library, "cupsFreeOptions", c.FreeOptions) && Bind(library, "cupsPrintFile", c.PrintFile) &&
        Bind(library, "cupsLastError", c.LastError) &&
        Bind(library, "cupsLastErrorString", c.LastErrorString);
    if (!all) c.error = "libcups.so.2 lacks a function the viewer uses";
    return c;
  }();
  return cups;
}

// One destination as the server describes it now; freed with the object.
class Dest {
 public:
  explicit Dest(const QString& queue) : name_(queue.toLocal8Bit()) {
    // An empty queue name is not looked up and counts as an unknown queue.
    if (!name_.isEmpty() && Library().loaded())
      dest_ = Library().GetNamedDest(CUPS_HTTP_DEFAULT, name_.constData(), nullptr);
  }
  ~Dest() {
    if (dest_) Library().FreeDests(1, dest_);
  }
  // A copy would free the same destination twice.
  Dest(const Dest&) = delete;
  Dest& operator=(const Dest&) = delete;

  cups_dest_t* get() const { return dest_; }
  // The returned text belongs to the destination and is valid only while this object lives; null
  // means the option is absent or the queue unknown.
  const char* Option(const char* name) const {
    return dest_ ? Library().GetOption(name, dest_->num_options, dest_->options) : nullptr;
  }

 private:
  QByteArray name_;
  cups_dest_t* dest_ = nullptr;
};

}  // namespace

int QueueResolution(const QString& queue) {
  Dest dest(queue);
  if (!dest.get()) return 0;
  // A non-null destination proves that the library was loaded, so its pointers need no further
  // test here.
  const Cups& cups = Library();
  int dpi = 0;
  if (cups_dinfo_t* info = cups.CopyDestInfo(CUPS_HTTP_DEFAULT, dest.get())) {
    if (ipp_attribute_t* attr =
            cups.FindDestDefault(CUPS_HTTP_DEFAULT, dest.get(), info, "printer-resolution")) {
      int y = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      const int x = cups.GetResolution(attr, 0, &y, &units);
      // A resolution given per centimetre is converted and rounded: 118 dots per cm gives 299.72,
      // and with 0.5 added and the fraction cut off, 300 dpi. Only the horizontal value is used.
      dpi = units == IPP_RES_PER_CM ? static_cast<int>(x * 2.54 + 0.5) : x;
    }
    cups.FreeDestInfo(info);
  }
  return dpi > 0 ? dpi : 0;
}

// The string is copied into a QString before the Dest, which owns it, goes out of scope.
QString QueueDeviceUri(const QString& queue) {
  Dest dest(queue);
  const char* uri = dest.Option("device-uri");
  if (!uri) uri = dest.Option("printer-uri-supported");
  return uri ? QString::fromUtf8(uri) : QString();
}

QueueState CheckQueue(const QString& queue) {
  Dest dest(queue);
  // A library that cannot be loaded ends here too, since the destination is then null.
  if (!dest.get()) return QueueState::kGone;
  const char* state = dest.Option("printer-state");
  const char* accepting = dest.Option("printer-is-accepting-jobs");
  // In IPP, printer-state 5 means stopped. An option the server leaves out does not count against
  // the queue.
  if ((state && std::string(state) == "5") || (accepting && std::string(accepting) == "false"))
    return QueueState::kStopped;
  return QueueState::kReady;
}

SubmitResult SubmitPdf(const QString& queue, const QString& title, const QString& path,
                       const JobOptions& options, QString& why) {
  const Cups& cups = Library();
  if (!cups.loaded()) {
    why = QString::fromStdString(cups.error);
    return SubmitResult::kFailed;
  }
  cups_option_t* opts = nullptr;
  int n = 0;
  const QByteArray copies = QByteArray::number(options.copies > 0 ? options.copies : 1);
  // AddOption may move the array and returns the new count, so both n and opts are carried from
  // call to call.
  n = cups.AddOption("copies", copies.constData(), n, &opts);
  // Said, so that the server need not read the file to know it.
  n = cups.AddOption("document-format", "application/pdf", n, &opts);
  // With a single copy there is nothing to collate, and the option is left out.
  if (options.copies > 1) {
    n = cups.AddOption(
        "multiple-document-handling",
        options.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies", n,
        &opts);
  }
  const QByteArray media = options.media.toUtf8();
  if (!media.isEmpty()) n = cups.AddOption("media", media.constData(), n, &opts);
  const QByteArray name = queue.toLocal8Bit(), file = path.toLocal8Bit(), job_title = title.toUtf8();
  const int job = cups.PrintFile(name.constData(), file.constData(), job_title.constData(), n, opts);
  cups.FreeOptions(n, opts);
  // PrintFile returns the job's number, or 0 when no job was made.
  if (job > 0) return SubmitResult::kPrinted;
  const ipp_status_t status = cups.LastError();
  why = QString::fromUtf8(cups.LastErrorString());
  // These statuses say that the queue itself cannot take jobs. The rest, such as a failed
  // connection, count as general failures.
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
