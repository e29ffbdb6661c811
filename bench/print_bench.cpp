// lumora-print-bench FILE.dvi: prints the document whole on the default printer the way the Print
// command does (the print dialog answered with all pages) and writes the seconds from the command to
// the moment the last page has been handed to the printer. For bench/lumora-print.sh.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "viewer/shell/app.h"
#include "viewer/shell/commands.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/view_window.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: lumora-print-bench FILE.dvi\n");
    return 2;
  }
  shell::OrvaneApp app;
  app.CurrentFileName = argv[1];
  app.print_dialog = [](QWidget*, QPrinter&, int, int, int&, int&) { return true; };
  bool failed = false;
  app.print_message = [&](QWidget*, const QString& caption, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    failed = true;
  };
  app.SetupMainWindow();
  app.AskPrinter();
  if (app.ViewWindow->eng().pagecount == 0 || !app.CePrint()) {
    std::fprintf(stderr, "lumora-print-bench: no document or no default printer\n");
    return 1;
  }
  QElapsedTimer clock;
  clock.start();
  app.frame()->Dispatch(shell::CM_FILEPRINT);
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (failed) return 1;
  std::printf("%.3f\n", seconds);
  return 0;
}
