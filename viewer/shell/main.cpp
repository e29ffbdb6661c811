// lumora: the DVI viewer. Argument 1, if given, is the DVI file opened at start-up; -iconic starts it
// minimized.
#include <QApplication>
#include <QStringList>

#include "viewer/shell/app.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);  // takes Qt's own options off the command line
  const shell::StartArguments start = shell::ReadStartArguments(QApplication::arguments().mid(1));
  int status;
  {
    shell::OrvaneApp app;
    app.CurrentFileName = start.file;
    app.InitInstance(start.minimized);
    status = QApplication::exec();
  }
  return status;
}
