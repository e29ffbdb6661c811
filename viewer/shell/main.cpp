// lumora: the DVI viewer. Argument 1, if given, is the DVI file opened at start-up; -iconic starts it
// minimized; --source-position LINE:FILE shows the page of that line of the source, marked, and when a
// lumora of the user runs already, has that one show it instead.
#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <iostream>
#include <optional>
#include <string_view>

#include "viewer/engine/source_specials.h"
#include "viewer/shell/app.h"
#include "viewer/shell/source_link.h"
#include "viewer/shell/text_selection.h"

namespace {

constexpr char kHelp[] =
    "Usage: lumora [-iconic] [--source-position LINE:FILE] [FILE.dvi]\n"
    "Shows and prints DVI files, Big5 Chinese included.\n"
    "\n"
    "  -iconic                       start minimized\n"
    "  --source-position LINE:FILE   show the page of that source line, marked (by the running lumora\n"
    "                                of the same user, when there is one)\n"
    "  --help, --version\n"
    "\n"
    "Settings: lumora.ini in the current folder, else in $XDG_CONFIG_HOME/lumora.\n";

}  // namespace

int main(int argc, char** argv) {
  shell::TraceStart("main");
  // Answered before Qt starts, so that they need no display.
  for (int k = 1; k < argc; ++k) {
    const std::string_view a = argv[k];
    if (a == "--help" || a == "--version") {
      std::cout << (a == "--help" ? kHelp : "lumora (Big5 TeX tools) " BIG5_VERSION "\n");
      return 0;
    }
  }
  QApplication qapp(argc, argv);  // takes Qt's own options off the command line
  shell::TraceStart("qapplication");
  const shell::StartArguments start = shell::ReadStartArguments(QApplication::arguments().mid(1));
  std::optional<engine::SourceSpecial> position;
  QString source;
  if (!start.source_position.empty()) {
    position = engine::ParseSourcePosition(start.source_position);
    if (!position) {
      std::cerr << "lumora: --source-position needs LINE:FILE, a line from 1 to "
                << engine::kMaxSourceLine - 1 << ", not \"" << start.source_position << "\"\n";
      return 1;
    }
    source = QFileInfo(QString::fromLocal8Bit(position->file.c_str())).absoluteFilePath();
    const QString dvi = start.file.empty()
                            ? QString()
                            : QFileInfo(QString::fromLocal8Bit(start.file.c_str())).absoluteFilePath();
    if (shell::SendToRunning({position->line, source, dvi})) return 0;
  }
  int status;
  {
    shell::OrvaneApp app;
    app.CurrentFileName = start.file;
    app.InitInstance(start.minimized);
    shell::TraceStart("shown");
    // Later runs' forward-search requests are taken once the first page shows.
    app.AfterFirstPage([&app] { app.text_tools()->Listen(); });
    if (position) app.text_tools()->ShowSource(position->line, source);
    status = QApplication::exec();
  }
  return status;
}
