// The find bar's search across the pages of the document shown.
#include <QStatusBar>
#include <algorithm>

#include "viewer/shell/find_bar.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/text_selection.h"
#include "viewer/shell/view_window.h"

namespace shell {

void TextTools::OpenFindBar() { bar_->Open(); }

void TextTools::FindNext() { Find(true); }

void TextTools::FindPrevious() { Find(false); }

void TextTools::Find(bool forward) {
  const QString needle = bar_->text();
  if (needle.trimmed().isEmpty()) {
    bar_->Open();
    return;
  }
  if (!Ready()) return;
  const std::vector<engine::PageText>& pages = text_.pages();
  // Repeated searches reuse the hits until the needle or the file's stamp changes. A needle found
  // nowhere leaves hits_ empty and current_ at -1, which does not count as past the end, so asking
  // again does not scan the pages again.
  if (needle != needle_ || current_ >= static_cast<int>(hits_.size()) ||
      hits_of_ != view_.eng().file_stamp()) {
    needle_ = needle;
    hits_ = engine::FindText(pages, needle.toStdString());
    hits_of_ = view_.eng().file_stamp();
    current_ = -1;
  }
  if (hits_.empty()) {
    RepaintOverlay();
    Status(QString("\"%1\" not found").arg(needle));
    return;
  }
  const int n = static_cast<int>(hits_.size());
  if (current_ < 0) {
    // The first place from the page shown on, or the last up to it.
    const int page = CurrentPage();
    // Stands when no hit lies in the wanted direction, so the search wraps. With hits on pages 0,
    // 0 and 3 and page 1 shown, forward picks index 2 and backward index 1.
    current_ = forward ? 0 : n - 1;
    for (int i = 0; i < n; ++i) {
      const int k = forward ? i : n - 1 - i;
      if (forward ? hits_[static_cast<size_t>(k)].page >= page : hits_[static_cast<size_t>(k)].page <= page) {
        current_ = k;
        break;
      }
    }
  } else {
    // Going back adds n - 1 because current_ - 1 would leave a negative remainder at the first
    // hit: with 5 hits, 0 becomes 4.
    current_ = (current_ + (forward ? 1 : n - 1)) % n;
  }
  ShowHit();
}

void TextTools::ShowHit() {
  const engine::TextHit& hit = hits_[static_cast<size_t>(current_)];
  // The page is turned first, since ScrollTo measures the box against the scroll position in force
  // when it runs.
  if (hit.page != CurrentPage()) view_.ShowPage(hit.page);
  ScrollTo(hit.boxes.front());
  RepaintOverlay();
  Status(QString("\"%1\": %2 of %3, page %4")
             .arg(needle_)
             .arg(current_ + 1)
             .arg(hits_.size())
             .arg(hit.page + 1));
}

}  // namespace shell
