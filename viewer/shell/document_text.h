// The text of the document shown, read by an engine of its own at the screen's resolution once per
// version of the file, and the index of its source specials.
#pragma once

#include <memory>
#include <optional>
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
  // The text of page n as the view draws it (at its drawing resolution, with its positions), where the
  // characters' boxes lie on their ink: the page text above is read at the screen's resolution, and
  // the glyphs' own escapements at another one add up differently along a line. Null when the page
  // does not load there. Kept for one page until the view draws another way.
  const engine::PageText* ShownPage(int n, const TMyWindow& view);
  double shown_dpi() const { return shown_dpi_; }

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
  std::string path_;
  double dpi_ = 0;
  std::vector<engine::PageText> pages_;
  std::unique_ptr<engine::SourceIndex> sources_;
  std::unique_ptr<Reader> shown_reader_;
  double shown_dpi_ = 0;
  bool shown_exact_ = false;
  int shown_n_ = -1;
  std::optional<engine::PageText> shown_page_;
};

}  // namespace shell
