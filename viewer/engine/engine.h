// The viewer engine: the document, its fonts and the page renderer that the view window owns. The
// window (or lumora-render) builds it from the settings, loads a document, picks a page and paints it
// on any device context.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dvi/check.h"
#include "viewer/engine/device_context.h"
#include "viewer/engine/records.h"
#include "viewer/engine/settings.h"

namespace engine {

class PkFont;
class FontFinder;
struct FontMapEntry;
struct LoadedFont;
class Drift;
struct PaintState;
struct Special;

// Tells one version of a file from another without reading it: which file it is (device and inode),
// its size and its times of change. A file renamed into place, or written again where it is, differs in
// one of them; reading it changes none.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;  // -1: no file
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;  // the status change: unlike the modification, no copy can set it back

  bool operator==(const FileStamp&) const = default;
  // Of the file `path` names now (links followed); the default when there is none.
  static FileStamp Of(const std::string& path);
};

// A hyperlink of the page last painted, in paper pixels, with its target: a name in the document (an
// anchor, see Engine::AnchorPage) or, with `url`, a URL for the desktop.
struct PageLink {
  int left = 0, top = 0, right = 0, bottom = 0;
  std::string target;
  bool url = false;
  bool operator==(const PageLink&) const = default;
};

// What a page's specials left undrawn, one line per kind ("PostScript specials", a figure and why).
using UndrawnList = std::vector<std::string>;

// One page made ready to be painted on its own: its bytes and the renderer's state at its start.
struct PreparedPage {
  int index = 0;  // 0-based, as curpagen
  std::vector<uint8_t> bytes;
  std::shared_ptr<const PaintState> start;
};

class Engine {
 public:
  explicit Engine(engine::ViewerSettings settings);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The replacement prompt of the PK loader; without one, a missing or wrong PK file fails the load
  // with `errorst` set.
  void SetPrompt(PkPrompt* prompt) { prompt_ = prompt; }
  // Where fonts missing from the settings' folders are looked for before the prompt; null for nowhere.
  void SetFontFinder(FontFinder* finder) { finder_ = finder; }
  // Receives every drawing action of Paint; null for none.
  void SetTrace(PaintTrace* trace) { trace_ = trace; }
  // The device context whose text metrics size TrueType-drawn TeX fonts while loading.
  void SetMetricsContext(DeviceContext* dc) { metrics_dc_ = dc; }
  // Characters and rules at TeX's own positions: the DVI's h through each glyph's TFM width, rounded to
  // pixels with the drift correction of TeX's DVI tools (drift.h), instead of the design's escapements.
  void SetExactPositions(bool on) { exact_ = on; }
  bool exact_positions() const { return exact_; }
  // A font that cannot be had at all (no file of any kind, the prompt cancelled or not asked) is left
  // out instead of failing the load: its characters take their TFM widths and draw nothing, and a
  // notice names it. Off by default: the load fails as the design says.
  void SetSkipMissingFonts(bool on) { skip_missing_ = on; }
  // The application's flag and document name that Paint reads.
  void SetPrintingActive(bool printing) { printing_active_ = printing; }
  void SetCurrentFileName(const std::string& name) { current_file_name_ = name; }

  // 1 when the document is ready, 0 with the reason in `errorst`.
  int LoadDvi(const std::string& path);
  // Makes page n current in `pagebuf`; gives 0 (and leaves nothing current) for a page outside the table.
  int LoadPage(int n);
  // Draws page `curpagen` on the device context.
  void Paint(DeviceContext& dc);

  // Pages painted apart from one another, on several threads. PreparePages goes through pages first to
  // last (0-based) in order as LoadPage and Paint would, drawing on `dc` (a small image warms the font
  // system on this thread) and not tracing, and gives each page with the state it starts from; it stops
  // before a page that does not load. Every glyph of the PK fonts is decoded by then. PaintPage draws one
  // such page as Paint would have, changing nothing in the engine: several may run at once, each on its
  // own device context.
  std::vector<PreparedPage> PreparePages(int first, int last, DeviceContext& dc);
  void PaintPage(const PreparedPage& page, DeviceContext& dc, UndrawnList* undrawn = nullptr) const;
  // The PostScript program PaintPage hands the device for the page's PostScript specials, so that it can
  // be started before the page is drawn; none when the page has none to draw.
  std::optional<PostScriptDraw> PagePostScript(const PreparedPage& page) const;
  // The close query: releases the document stream; always agrees.
  bool CanClose();

  // What the last load drew from another file than the one lumora.ini's folders name, one line per
  // font: a file there that was refused (its checksum, or it could not be read) and the file found
  // instead, or a font drawn from a file of a multiple of its resolution, reduced.
  const std::vector<std::string>& notices() const { return notices_; }
  // What the pages painted so far asked for and could not be drawn, one line per font (the codes its
  // file lacks), in font name order.
  std::vector<std::string> UndrawnCharacters() const;

  // The paper of the document: the first papersize= special of its pages (as dvips takes it), else
  // lumora.ini's paper, in inches.
  double paperwidth() const { return paper_w_; }
  double paperheight() const { return paper_h_; }
  // Whether the document's specials bring colour (colour, background, figures, PostScript): pages then
  // want an image in colour.
  bool uses_colour() const { return uses_colour_; }
  // The page (0-based) of a link target's anchor, -1 when the document has none of that name.
  int AnchorPage(const std::string& name) const;
  // Of the page last painted by Paint: its links and what its specials left undrawn.
  const std::vector<PageLink>& links() const { return links_; }
  const UndrawnList& undrawn() const { return undrawn_; }

  // The caption Paint sets ("Lumora:" and the file name) after a whole page; empty before.
  const std::string& Caption() const { return caption_; }

  int32_t ToPixels(int32_t u) const;

  // Members the shell reads and sets.
  int32_t curpagen = 0;
  int16_t pagecount = 0;
  double dpi = 0;
  std::string errorst;

  const engine::ViewerSettings& settings() const { return settings_; }
  // The fonts of the document. A PK font's bytes are held once per file by the engine, not in the
  // record: `pkdata` stays empty, `pklength` gives the file's size.
  const dvi::FontTable& fonts() const { return fontarray; }
  const dvi::DviValues& values() const { return dv_; }
  const std::vector<int32_t>& pages() const { return pagetable; }
  // The version of the document file the last load read, taken from the very descriptor it read, so a
  // file replaced during the load never passes for the one shown; the default before any.
  const FileStamp& file_stamp() const { return stamp_; }

 private:
  // Implementation details belong to the engine's own files.
  struct State;
  State* state_ = nullptr;
  friend class FontLoader;

  // The font-definition reader of the DVI check: loads one postamble font into `fontarray`.
  int LoadFont(const dvi::ByteReader& file, int32_t& curloc);
  int LoadPkFont(dvi::TexFont& font, std::shared_ptr<PkFont>& pk);
  int LoadTrueTypeFont(dvi::TexFont& font);
  // Binds a font to its files in the engine's order of kinds (docs/decisions.md): `depth` counts the
  // virtual fonts it is a local font of.
  int LoadFontFiles(dvi::TexFont& font, LoadedFont& out, int depth);
  int LoadVirtualFont(dvi::TexFont& font, LoadedFont& out, const std::string& path, int depth);
  int LoadType1Font(dvi::TexFont& font, LoadedFont& out, const FontMapEntry& entry);
  void LoadBlankFont(dvi::TexFont& font, LoadedFont& out);
  // The TFM widths of a font: under tfmdir, else through the finder; false when there is none.
  bool FontWidths(const dvi::TexFont& font, std::vector<int32_t>& widths, std::vector<uint8_t>& index,
                  uint8_t& firstchar, std::string& why) const;
  double PixelsPerUnit() const;
  void ClearDocument();
  void SelectFont(PaintState& s, DeviceContext& dc, int32_t number) const;
  // Draws a character; gives its advance in DVI units. With `exact`, the advance is the TFM width and
  // `pixels` receives it in pixels.
  int32_t DrawChar(PaintState& s, PaintTrace* trace, DeviceContext& dc, int x, int y, int code,
                   const Drift* exact = nullptr, int32_t* pixels = nullptr) const;
  // A virtual font's character: its packet played at (x, y) with the font's local fonts.
  int32_t DrawVirtualChar(PaintState& s, PaintTrace* trace, DeviceContext& dc, int x, int y, int code,
                          const Drift* exact, int32_t* pixels) const;
  void NoteUndrawn(const std::string& font, int code) const;
  bool Interpret(PaintState& s, PaintTrace* trace, DeviceContext& dc, const std::vector<uint8_t>& page) const;
  // A rule with its bottom-left corner at (x, y); with `exact`, its sides rounded up as TeX's DVI tools do.
  void DrawRule(const PaintState& s, PaintTrace* trace, DeviceContext& dc, int x, int y, int32_t a, int32_t b,
                const Drift* exact) const;
  // A special that is not a Chinese character's, at pixel (x, y).
  void DoSpecial(PaintState& s, DeviceContext& dc, std::string_view bytes, int x, int y) const;
  // pgf's placing of a picture's text (PlacedText) on the device.
  void FollowPlacedText(PaintState& s, DeviceContext& dc, const Special& sp, int x, int y,
                        double px_per_bp) const;
  // After a page's commands: the device's state as before them (rotations left open are ended).
  void EndSpecials(PaintState& s, DeviceContext& dc) const;
  // Before a page's commands: the paper's colour from the page's background special (or the pages'
  // before).
  void PaperColour(PaintState& s, DeviceContext& dc, const std::vector<uint8_t>& page) const;
  // The specials of the whole document that matter before any page: the paper size, the anchors.
  void ScanSpecials(const dvi::ByteReader& file);
  // The page's PostScript specials drawn by the device before its characters (lumora.ini's postscript).
  void DrawPagePostScript(PaintState& s, DeviceContext& dc, const std::vector<uint8_t>& page) const;
  std::optional<PostScriptDraw> BuildPagePostScript(const PaintState& s,
                                                    const std::vector<uint8_t>& page) const;
  // What comes before a page's commands: the background mode and, on screen, the paper's edges.
  void BeginPage(PaintState& s, DeviceContext& dc) const;

  engine::ViewerSettings settings_;
  dvi::DviValues dv_;
  dvi::FontTable fontarray;
  std::vector<int32_t> pagetable;
  PkPrompt* prompt_ = nullptr;
  FontFinder* finder_ = nullptr;
  PaintTrace* trace_ = nullptr;
  DeviceContext* metrics_dc_ = nullptr;
  bool printing_active_ = false;
  bool exact_ = false;
  bool skip_missing_ = false;
  bool vf_local_ = false;   // while a virtual font's local fonts load
  int vf_local_fonts_ = 0;  // the local fonts the document's virtual fonts loaded
  std::string current_file_name_;
  std::string caption_;
  std::vector<std::string> notices_;
  FileStamp stamp_;
  double paper_w_ = 0, paper_h_ = 0;
  bool uses_colour_ = false;
  // The document's PostScript prologue (empty when no page has PostScript to draw) and the headers it
  // lacks.
  std::string ps_prologue_;
  std::vector<std::string> ps_missing_;
  bool preparing_ = false;  // PreparePages' pass, whose drawing is not seen: no figures, no PostScript
  std::string folder_;      // of the document: figures' relative names start there
  std::vector<std::pair<std::string, int>> anchors_;  // sorted by name
  std::vector<PageLink> links_;
  UndrawnList undrawn_;
};

}  // namespace engine
