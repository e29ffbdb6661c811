// The view window: a scrolled area over the paper that holds the whole engine state, shows page
// `curpagen` and turns pages in a ring.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "viewer/engine/engine.h"
#include "viewer/engine/settings.h"
#include "viewer/shell/continuous_view.h"
#include "viewer/shell/document_watch.h"
#include "viewer/shell/engine_cache.h"

class QPainter;
class QRegion;
class QTimer;

namespace engine::qt {
class EngineKit;
class QtDeviceContext;
class QtPkPrompt;
}  // namespace engine::qt

namespace shell {

class OrvaneApp;
class PageMemory;
class ThumbnailStrip;

// What the view does when lumora.ini cannot be used: show the message and end the program with status
// 1. Tests replace it to stay alive.
using ConfigurationFailure = std::function<void(const std::string& message)>;
void SetConfigurationFailure(ConfigurationFailure failure);
// The message box with an empty caption, the line on standard error, then exit status 1.
void EndForConfiguration(const std::string& message);

// The scroller's unit in pixels, both ways.
inline constexpr int kScrollUnit = 10;

class TMyWindow : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // Reads lumora.ini; when it cannot be found or lacks settings, the configuration failure runs (by
  // default the program ends before any window shows). `app` gives PrintingActive and CurrentFileName.
  explicit TMyWindow(OrvaneApp& app);
  ~TMyWindow() override;

  // The engine operations the shell calls.
  int LoadDvi(const std::string& path);
  int LoadPage(int n);
  // Draws page `curpagen` on a device context (the view's own page image or the printer's).
  void Paint(engine::DeviceContext& dc);
  // Releases the document file; always agrees.
  bool CanClose();

  // Command handlers of the view (Next Page and Previous Page).
  void CmNextPage();
  void CmPrevPage();
  // The Go menu: the first and the last page, and a page by its number through the go-to dialog.
  void CmFirstPage();
  void CmLastPage();
  void CmGotoPage();

  // Shows page n (0-based) of the document, clamped to its pages.
  void ShowPage(int n);

  // The View menu: magnification steps, the screen's own resolution, the paper's width or its whole
  // page in the window, anti-aliased text, and reading the file again.
  void CmZoomIn();
  void CmZoomOut();
  // One step larger or smaller, keeping the paper's point under `anchor` (the mouse's, for the wheel).
  void ZoomStep(bool in, QPointF anchor);
  void CmActualSize();
  void CmFitWidth();
  void CmFitPage();
  void CmSmoothText();
  void CmExactPositions();
  void CmReload();
  bool SmoothText() const { return smooth_; }
  // Characters at TeX's own positions (the engine's exact positions) on screen and on paper.
  bool ExactPositions() const { return exact_; }
  void SetExactPositions(bool on);

  // The magnification steps, smallest to largest; 1 is the screen's resolution.
  static constexpr double kZoomSteps[] = {0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4};
  // Smooth text is drawn at this multiple of the shown resolution and reduced.
  static constexpr int kSmoothFactor = 3;
  // On a screen of finer pixels than its logical ones, twice: its pixels are small already, and three
  // times of them would be nine times the memory of the screen's own page.
  int SmoothFactor() const { return ratio_ > 1 ? 2 : kSmoothFactor; }
  double zoom() const { return zoom_; }
  // Shows the page at `factor` times the screen's resolution (at most the largest step); false when the
  // document does not load at that resolution (its fonts cannot be had), which leaves the view as it was.
  // The point of the paper at `anchor` (viewport pixels; the window's top-left corner by default, as
  // for the keys) stays there, as far as the scroll range and its units allow.
  bool SetZoom(double factor, QPointF anchor = {});
  // The screen's device pixels to a pixel of the page: the page is drawn at the screen's real resolution.
  double pixel_ratio() const { return ratio_; }
  void SetSmoothText(bool on);
  // The resolution the page is shown at, and the one its fonts are loaded and drawn at (a multiple of it
  // for smooth text).
  double ShownDpi() const;
  double DrawDpi() const;

  // The go-to-page dialog: offered the current page's TeX number and the page count, it gives what the
  // user typed (see PageOfNumber), or false when cancelled. Tests replace it.
  std::function<bool(QWidget* owner, const QString& current, int count, QString& answer)> goto_dialog;
  // The page (0-based) a typed number names: TeX's page number (\count0 of the page's bop, as TeX
  // printed it in its [1] [2] ...), or with "=" before it the page's place in the file (=5 the fifth).
  // Several pages with TeX's number (a roman-numbered front matter counts 1, 2, ... as the text after
  // it does): the first after `from` in the page ring, so that asking again goes on to the next. -1
  // when no page has it, with `why` saying so.
  int PageOfNumber(const QString& typed, int from, QString& why);
  // TeX's number (\count0) of page n (0-based); n + 1 where the file cannot tell.
  int32_t TexPageNumber(int n);
  // Why the last LoadDvi failed: the loader's reason, or the system's for a file that does not open.
  const std::string& load_failure() const { return load_failure_; }
  // How many documents LoadDvi has opened (or tried to): the selection of one is no selection of the
  // next.
  int load_count() const { return load_count_; }

  // Erase and repaint the whole window.
  void Invalidate();

  // Watches the document's file (empty: none). When it changes on disk it is read again in a fresh
  // engine; only a file that passes the check replaces the document, which keeps its page (or goes to
  // the last one, when the new document is shorter). A change is read at once (a file renamed into
  // place is whole). A file that fails the check (TeX still writing) leaves the last good document on
  // screen, and is read again once it has been quiet for a moment, or at a few later tries. A change
  // that leaves the file as the version shown (another file of the folder changed) reads nothing.
  void Watch(const std::string& path);
  // Reads the watched file again now; gives true when it replaced the document.
  bool Reload();
  int reload_count() const { return reload_count_; }
  // How many times the watched file was read, whether it passed the check or not.
  int read_count() const { return read_count_; }

  engine::Engine& eng() { return *engine_; }
  const engine::Engine& eng() const { return *engine_; }
  const engine::ViewerSettings& settings() const;
  // The scroller's range in units of 10 pixels: the paper at the screen resolution.
  QSize ScrollRange() const { return range_; }
  // The scroller's position in units.
  QPoint ScrollPosition() const;
  // How many times the page was drawn on screen: a test can tell a repaint from none.
  int paint_count() const { return paint_count_; }
  // The page as last drawn on screen at the shown resolution: the whole paper, or, for a page larger
  // than the whole-page limit, the part around the window. page_rect() is where it lies on the paper.
  const QImage& page_image() const { return in_part_ ? part_ : page_; }
  // The figures and PostScript that Ghostscript was still drawing when the page was last drawn: the page
  // is drawn again when they are in.
  int waiting_graphics() const { return waiting_graphics_; }
  QRect page_rect() const { return {page_origin_, page_image().deviceIndependentSize().toSize()}; }
  // Pages up to this many pixels at the shown resolution (a kSmoothFactor-th of it with smooth text)
  // are drawn whole, so that scrolling them is a copy; larger ones are drawn around the window, and
  // again when scrolling leaves what was drawn. Tests set it to draw either way.
  static constexpr long long kWholePagePixels = 1 << 22;
  void SetWholePageLimit(long long pixels);

  // Continuous pages, the strip of thumbnails and the desk (continuous_view.cpp, thumbnails.cpp): View
  // toggles, each also a lumora.ini key, all off by default. In continuous pages the page under the
  // window's middle is `curpagen` for every command; a command that goes to a page puts its top at the
  // window's top and keeps it current until the user scrolls.
  void CmContinuous();
  void CmThumbnails();
  void CmDesk();
  bool Continuous() const { return continuous_; }
  bool ThumbnailsShown() const { return thumbnails_; }
  bool Desk() const { return desk_; }
  void SetContinuous(bool on);
  void SetThumbnails(bool on);
  void SetDesk(bool on);
  OrvaneApp& App() const { return app_; }
  // Null until the strip is first shown.
  ThumbnailStrip* thumbnails() const;
  // Where the pages stand in the area scrolled over, and the current page's top-left corner in the
  // viewport.
  PageLayout Layout() const;
  QPoint PageOrigin() const;
  // Continuous pages: makes the page under a point of the viewport current (until the user scrolls),
  // for what a press on it does; nothing off the pages.
  void TakePageAt(QPoint viewport_point);
  // What continuous pages have drawn and keep.
  const DrawnPages& drawn_pages() const { return drawn_; }

 protected:
  // Nothing in the view depends on focus: without these the scroll area repaints itself and both scroll
  // bars whenever a menu takes the focus and gives it back, which costs more than the page turn.
  void focusInEvent(QFocusEvent*) override {}
  void focusOutEvent(QFocusEvent*) override {}
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // Hyperlinks: the pointer and the status bar over one, a click follows it.
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 signals:
  // The page shown or the document changed (after Invalidate).
  void pageShown();
  // The view's first drawing on screen is done.
  void firstPainted();
  // The watched file was read again and replaced the document.
  void reloaded();
  // A font is being made (the text to show while it is), or the making is over (empty).
  void fontProgress(const QString& text);
  // A line for the status bar: a link's target under the pointer (empty when it leaves), or what a
  // page left undrawn.
  void statusText(const QString& text);

 private:
  std::unique_ptr<engine::Engine> MakeEngine(double dpi);
  // The document's paper in inches (its papersize= special, else lumora.ini's).
  double PaperWidth() const;
  double PaperHeight() const;
  // The link of the page shown under a point of the viewport; null for none.
  const engine::PageLink* LinkAt(QPoint viewport_point) const;
  // Goes to the link's anchor in the document, or hands its URL to the desktop.
  void FollowLink(const engine::PageLink& link);
  // Says, on standard error and in the status bar, each font the engine's load drew from another file
  // than the one asked for; once per document.
  void Tell(const engine::Engine& e);
  // Makes `dpi` the engine's resolution: the engine kept for it, or a new one with the document; the
  // page stays. False (nothing changed) when the document does not load there.
  bool UseResolution(double dpi);
  void UpdateRange();
  void UpdateScrollBars();
  // The paper at the shown resolution with its red edges, the part of it the window shows, and the part
  // to draw: the whole paper, or the window's part with a margin, within the paper.
  QSize PaperSize() const;
  // The paper in device pixels (the engine's drawing resolution, before smooth text's multiple).
  QSize DevicePaperSize() const;
  // Follows the screen's device pixel ratio (another screen, a new scale): false when it is unchanged.
  bool FollowPixelRatio();
  QRect ShownRect() const;
  QRect PartToDraw() const;
  void RedrawPage();
  // Turns to the next or the previous page at the end of a scroll: the new page shows from its top
  // (forward) or from its bottom (backward). Gives false at the document's ends.
  bool TurnAtEnd(bool forward);
  // The engine's current page, its `part` (in the page's pixels) drawn into `image` as on screen.
  void DrawInto(QImage& image, const QRect& part);

  // Continuous pages and the desk (continuous_view.cpp).
  void SetupPageViews();
  QPoint PageTopLeft() const;
  QSize LaidOutRange() const;
  // After a command changed `curpagen`: the page alone drawn again, or continuous pages scrolled to it.
  void PageTurned();
  void PlacePage();
  void FollowMiddle();
  // The part of a page to draw for `needed` (in the page's pixels): the whole page, or the window's
  // part around it with a margin, within the paper.
  QRect PartOfPage(const QRect& needed) const;
  const DrawnPages::Entry& DrawnPage(int page, const QRect& needed);
  void PaintBackground(QPainter& painter, const QRegion& area, const std::vector<QRect>& places);
  void PaintContinuous(const QRect& area);
  void DrawAhead();
  const engine::PageLink* ContinuousLinkAt(QPoint viewport_point) const;
  // After a load (`loaded`) or when the strip shows: the strip drawn for the document, when it is not.
  void ThumbnailsFollow(bool loaded);
  // Continuous pages: the page at the window's middle and how far down it, which a zoom keeps there.
  struct MiddlePlace {
    int page = -1;
    double down = 0;  // a share of the page's height
  };
  MiddlePlace PlaceAtMiddle() const;
  void KeepAtMiddle(const MiddlePlace& place);

  OrvaneApp& app_;
  // lumora.ini's settings, the font finder and the metrics context every engine of the view is made with.
  std::unique_ptr<engine::qt::EngineKit> kit_;
  std::unique_ptr<engine::Engine> engine_;
  // The engines of the other resolutions shown since the document was loaded, each with its glyph
  // cache, by resolution in hundredths of a dot per inch.
  EngineCache spare_;
  std::set<std::string> said_;  // the notices of the document's fonts said so far
  double zoom_ = 1;
  bool smooth_ = false;
  bool exact_ = false;
  bool skip_missing_ = false;  // lumora.ini's skipmissingfonts
  QImage smooth_page_;         // the page at the drawing resolution, before it is reduced
  std::unique_ptr<engine::qt::QtPkPrompt> prompt_;
  QSize range_;
  // The page is drawn into an image once per change and copied to the screen on every repaint, so
  // scrolling and exposure cost a copy, not a new interpretation of the page. A large page is drawn
  // in part_, the part of the paper from page_origin_; the two images are kept apart, so that zooming
  // between the two kinds of page reuses each one's memory instead of taking fresh pages.
  QImage page_;
  QImage part_;
  bool in_part_ = false;
  std::shared_ptr<PageMemory> memory_;
  QPoint page_origin_;
  long long whole_page_limit_ = kWholePagePixels;
  bool page_dirty_ = true;
  int paint_count_ = 0;
  int waiting_graphics_ = 0;
  bool first_painted_ = false;
  QString hovered_;  // the target of the link under the pointer
  QPoint press_at_;
  double ratio_ = 1;        // the device pixel ratio the page is drawn for
  double ratio_asked_ = 1;  // the screen's ratio last seen, tried once even when its fonts failed
  // TeX's page numbers of the document, read for the version of the file shown.
  std::vector<int32_t> tex_numbers_;
  engine::FileStamp tex_numbers_of_;
  std::string load_failure_;
  int load_count_ = 0;

  DocumentWatch watch_;
  int reload_count_ = 0;
  int read_count_ = 0;

  bool continuous_ = false;
  bool desk_ = false;
  bool thumbnails_ = false;
  bool thumbs_stale_ = true;     // the strip does not show the document loaded
  bool thumbs_waiting_ = false;  // for the first drawing of the page, to draw the strip
  bool follow_middle_ = true;    // the current page is the one under the window's middle
  bool placing_ = false;         // a scroll of the view's own to show a page
  DrawnPages drawn_;
  QTimer* ahead_ = nullptr;
  int ahead_first_ = -1, ahead_last_ = -1;              // the pages to draw ahead
  int ahead_shown_first_ = -1, ahead_shown_last_ = -1;  // and those the window showed
  QPointer<ThumbnailStrip> thumbs_;
};

}  // namespace shell
