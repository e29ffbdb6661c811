// The print command of the application: the printer object and the check of the system's default
// printer, the Print and Print Setup commands and their enabling, and the job that prints the document
// at the printer's resolution and puts the view back. The commands are OrvaneApp's (the design's
// response table); their code is here.
#pragma once

class QPrinter;
class QWidget;

namespace shell {

// Print Setup: the print dialog without a page range or a file, for the printer and (under its
// properties) the paper and the orientation.
bool ShowPrintSetupDialog(QWidget* owner, QPrinter& printer);

}  // namespace shell
