/*
 * Answers from the application's live state and keeps no copy, so the values follow a change of
 * view at once, with zeros while there is no view.
 */
#include "viewer/shell/document_model.h"

#include "viewer/shell/app.h"
#include "viewer/shell/view_window.h"

namespace shell {

const std::string& DocumentModel::path() const { return app_.CurrentFileName; }

int DocumentModel::page() const { return app_.ViewWindow ? app_.ViewWindow->eng().curpagen : 0; }

int DocumentModel::page_count() const { return app_.ViewWindow ? app_.ViewWindow->eng().pagecount : 0; }

double DocumentModel::dpi() const { return app_.ViewWindow ? app_.ViewWindow->eng().dpi : 0; }

bool DocumentModel::printing() const { return app_.PrintingActive != 0; }

void DocumentModel::SetPrinting(bool on) {
  app_.PrintingActive = on ? 1 : 0;
  // The flag is set first, because slots that run during the signal ask printing() again.
  emit printingChanged(on);
}

}  // namespace shell
