// The text of the document shown, read by an engine of its own at the screen's resolution once per
// version of the file, and the index of its source specials.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "viewer/engine/page_text.h"
#include "viewer/engine/source_specials.h"

namespace shell {

class TMyWindow;

// The text of a document file and its source specials; read again when the file has changed.
class DocumentText {
 public:
  DocumentText();
  ~DocumentText();
  // Makes the text that of `path`; false when the document does not load.
  bool Update(const std::string& path, const TMyWindow& view);
  const std::vector<engine::PageText>& pages() const { return pages_; }
  const engine::SourceIndex* sources() const { return sources_.get(); }
  double dpi() const { return dpi_; }

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
  std::string path_;
  double dpi_ = 0;
  std::vector<engine::PageText> pages_;
  std::unique_ptr<engine::SourceIndex> sources_;
};

}  // namespace shell
