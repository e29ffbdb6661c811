// What the parts of the viewer follow: the document shown (its file, page, page count and resolution,
// held by the view's engine under the design's names) and whether a print job holds it (the design's
// `PrintingActive` of the application). The view says when the document or its page changed, the print
// command when a job starts and ends; the frame's enabling and page label and the text tools follow
// the signals, each in one place, and the frame's caption follows what they say it is.
#pragma once

#include <QObject>
#include <QString>
#include <string>

namespace shell {

class OrvaneApp;

class DocumentModel : public QObject {
  Q_OBJECT

 public:
  explicit DocumentModel(OrvaneApp& app) : app_(app) {}

  const std::string& path() const;  // `CurrentFileName`
  int page() const;                 // `curpagen`, 0-based; 0 without a view
  int page_count() const;           // `pagecount`
  double dpi() const;               // the resolution the view's engine draws at
  bool printing() const;            // `PrintingActive`

  // Called by the view after it has shown another page or document, or the same at another resolution.
  void Changed() { emit documentChanged(); }
  // Called by the print command when its job starts and when it has ended and the view is back.
  void SetPrinting(bool on);
  // The caption: "Lumora:" and the file once it is open or drawn, the page while it prints.
  void SetCaption(const QString& text) { emit captionChanged(text); }

 signals:
  void documentChanged();
  void printingChanged(bool printing);
  void captionChanged(const QString& text);

 private:
  OrvaneApp& app_;
};

}  // namespace shell
