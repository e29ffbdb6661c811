// Where the pages stand in the view: the current page alone, or every page one below the other with a
// gap (continuous pages); on white with the paper's red edges, or on a grey desk, centred, with a shadow.
// And the pages drawn for continuous pages, each whole or the part of it around the window.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <vector>

#include "viewer/engine/engine.h"

namespace shell {

// Between two pages, in pixels of the screen.
inline constexpr int kPageGap = 10;
// Around the pages on the desk, and how far the shadow falls right and down.
inline constexpr int kDeskMargin = 20;
inline constexpr int kDeskShadow = 4;
inline const QColor kDeskColour{128, 128, 128};
inline const QColor kShadowColour{64, 64, 64};

struct PageLayout {
  QSize paper;        // one page at the shown resolution, with its edge pixels
  int pages = 1;      // pages laid out: 1 for the current page alone
  bool desk = false;  // margins around the pages and the page centred in a larger window
  QSize window;       // the viewport, which the desk centres the pages in

  int Margin() const { return desk ? kDeskMargin : 0; }
  // The area scrolled over, in pixels.
  QSize Content() const;
  // Page n's place in that area (0-based; alone, every page stands at the one place).
  QRect Page(int n) const;
  // The page at height y of the area: the one whose place, with half of the gaps beside it, holds y.
  int PageAt(int y) const;
};

// The pages drawn for continuous pages around the window, with the links each one's drawing gave.
class DrawnPages {
 public:
  struct Entry {
    int page = 0;
    QRect part;  // of the page, in its own pixels
    QImage image;
    std::vector<engine::PageLink> links;
  };
  // The drawing of `page` that holds `needed` (in the page's pixels); null when there is none.
  const Entry* Covering(int page, const QRect& needed) const;
  // Any drawing of `page`; null when there is none.
  const Entry* Of(int page) const;
  // Keeps `entry` in place of the page's drawing before; the drawings of pages farthest from it go
  // beyond a few.
  void Put(Entry entry);
  void Clear() { entries_.clear(); }
  int size() const { return static_cast<int>(entries_.size()); }
  // The pixels of the drawings kept.
  long long pixels() const;
  // Pages are drawn ahead while the drawings kept stay below this many pixels (64 MB), and drawings
  // go beyond this many (96 MB) or beyond kKept.
  static constexpr long long kAheadPixels = 16LL << 20, kMostPixels = 24LL << 20;

 private:
  static constexpr size_t kKept = 8;
  std::vector<Entry> entries_;
};

}  // namespace shell
