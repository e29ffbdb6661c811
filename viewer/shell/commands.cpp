/*
 * Holds the command table and the menu, control bar and shortcut layouts as constant data, and
 * hands them out through a few small functions. The layouts carry only command numbers, with 0 for
 * a separator, and FindCommand turns a number into the row that gives its text, handlers and
 * states. MenuText builds an item's label from such a row, while HintText looks first among the
 * rows and then among the group hints. Nothing here changes at run time, so the spans, pointers
 * and string views given out stay valid for the whole program and the calls need no order.
 */
#include "viewer/shell/commands.h"

#include <QKeySequence>
#include <array>
#include <string>

#include "viewer/shell/app.h"
#include "viewer/shell/view_window.h"

namespace shell {
namespace {

// These name the resource_enabled column, the state before any enabling at run time. Print starts
// kGrayed, for instance, though its enabler CePrint can turn it on later.
constexpr bool kEnabled = true, kGrayed = false;
// Whether a print job holds the command back: it would reload or release the document under the job,
// turn its pages or load it at another resolution.
constexpr bool kHeld = true, kFree = false;

// The rows are filled by position, so a value left out or swapped lands in the wrong field;
// several neighbours are bools or null pointers, which the compiler accepts in each other's place.
// The last two fields default to null, so Undo and Delete write a null toggle state to reach their
// key text. Each id must occur once, since FindCommand stops at the first match. kFree says only
// that this column does not hold the command back: Print and the Search commands are still subject
// to their enablers during a job.
const CommandRow kCommands[] = {
    // id, menu text, button name, accelerator, hint, view, application, enabler, platform, resource,
    // held while printing[, toggle state[, shortcut text when it is not the accelerator]]
    {CM_FILENEW, "&New", "New", nullptr, "Creates a new window", nullptr, nullptr, nullptr, false, kEnabled,
     kFree},
    {CM_FILEOPEN, "&Open...", "Open", nullptr, "Opens a window", nullptr, &OrvaneApp::CmOpen, nullptr, false,
     kEnabled, kHeld},
    {CM_FILECLOSE, "&Close", "Close", nullptr, "Close this document", nullptr, nullptr, nullptr, false,
     kEnabled, kFree},
    {CM_FILESAVE, "&Save", "Save", nullptr, "Saves this document", nullptr, nullptr, nullptr, false, kGrayed,
     kFree},
    {CM_FILESAVEAS, "Save &As...", "Save As", nullptr, "Saves this document with a new name", nullptr,
     nullptr, nullptr, false, kGrayed, kFree},
    {CM_FILEPRINTPREVIEW, "Print Pre&view...", "Print Preview", nullptr, "Display full pages as read-only",
     nullptr, nullptr, nullptr, false, kGrayed, kFree},
    {CM_FILEPRINT, "&Print...", "Print", nullptr, "Print this document", nullptr, &OrvaneApp::CmPrint,
     &OrvaneApp::CePrint, false, kGrayed, kFree},
    {CM_FILEPRINTERSETUP, "P&rint Setup...", "Print Setup", nullptr,
     "Setup this document print characteristics", nullptr, &OrvaneApp::CmPrintSetup, &OrvaneApp::CePrint,
     false, kGrayed, kFree},
    {CM_EXIT, "E&xit", "Exit", "Alt+F4", "Quits LumoraApp and prompts to save the documents", nullptr,
     nullptr, nullptr, true, kEnabled, kFree},
    {CM_EDITUNDO, "&Undo", "Undo", "Alt+Backspace", "Reverses the last operation", nullptr, nullptr, nullptr,
     false, kGrayed, kFree, nullptr, "Alt+BkSp"},
    {CM_EDITCUT, "Cu&t", "Cut", "Shift+Del", "Cuts the selection and puts it on the Clipboard", nullptr,
     nullptr, nullptr, false, kGrayed, kFree},
    {CM_EDITCOPY, "&Copy", "Copy", "Ctrl+Ins", "Copies the selection and puts it on the Clipboard", nullptr,
     nullptr, nullptr, false, kGrayed, kFree},
    {CM_EDITPASTE, "&Paste", "Paste", "Shift+Ins", "Inserts the clipboard contents at the insertion point",
     nullptr, nullptr, nullptr, false, kGrayed, kFree},
    {CM_EDITCLEAR, "Clear &All", "Clear All", "Ctrl+Del", "Clear the document", nullptr, nullptr, nullptr,
     false, kGrayed, kFree},
    {CM_EDITDELETE, "&Delete", "Delete", nullptr, "Deletes the selection", nullptr, nullptr, nullptr, false,
     kGrayed, kFree, nullptr, "Del"},
    {CM_NEXTPAGE, "&Next Page", "Next Page", nullptr, "View next page", &TMyWindow::CmNextPage, nullptr,
     nullptr, false, kEnabled, kHeld},
    {CM_PREVPAGE, "&Previous Page", "Previous Page", nullptr, "View Previous Page", &TMyWindow::CmPrevPage,
     nullptr, nullptr, false, kEnabled, kHeld},
    {CM_HELPABOUT, "&About...", "About", nullptr, "About the Lumora application", nullptr,
     &OrvaneApp::CmAbout, nullptr, false, kEnabled, kFree},
    // The View menu: magnification, smooth text, reading the document again.
    {CM_VIEWZOOMIN, "Zoom &In", "Zoom In", "Ctrl++", "Shows the page larger", &TMyWindow::CmZoomIn, nullptr,
     nullptr, false, kEnabled, kHeld},
    {CM_VIEWZOOMOUT, "Zoom &Out", "Zoom Out", "Ctrl+-", "Shows the page smaller", &TMyWindow::CmZoomOut,
     nullptr, nullptr, false, kEnabled, kHeld},
    {CM_VIEWACTUALSIZE, "&Actual Size", "Actual Size", "Ctrl+0", "Shows the page at the screen's resolution",
     &TMyWindow::CmActualSize, nullptr, nullptr, false, kEnabled, kHeld},
    {CM_VIEWFITWIDTH, "Fit &Width", "Fit Width", "W", "Fits the paper's width to the window",
     &TMyWindow::CmFitWidth, nullptr, nullptr, false, kEnabled, kHeld},
    {CM_VIEWFITPAGE, "Fit &Page", "Fit Page", "F", "Fits the whole page into the window",
     &TMyWindow::CmFitPage, nullptr, nullptr, false, kEnabled, kHeld},
    {CM_VIEWSMOOTH, "&Smooth Text", "Smooth Text", "Ctrl+Shift+A", "Draws the text anti-aliased on screen",
     &TMyWindow::CmSmoothText, nullptr, nullptr, false, kEnabled, kHeld, &TMyWindow::SmoothText},
    {CM_VIEWEXACT, "&Exact Positions", "Exact Positions", "Ctrl+Shift+E",
     "Places the characters where TeX put them", &TMyWindow::CmExactPositions, nullptr, nullptr, false,
     kEnabled, kHeld, &TMyWindow::ExactPositions},
    {CM_VIEWRELOAD, "&Reload", "Reload", "F5", "Reads the document again from its file", &TMyWindow::CmReload,
     nullptr, nullptr, false, kEnabled, kHeld},
    // The View menu's layouts of the pages (lumora.ini's continuous, thumbnails and desk).
    {CM_VIEWCONTINUOUS, "&Continuous", "Continuous", nullptr, "Shows the pages one below the other",
     &TMyWindow::CmContinuous, nullptr, nullptr, false, kEnabled, kHeld, &TMyWindow::Continuous},
    {CM_VIEWTHUMBNAILS, "&Thumbnails", "Thumbnails", nullptr, "Shows a strip of small pages beside the page",
     &TMyWindow::CmThumbnails, nullptr, nullptr, false, kEnabled, kFree, &TMyWindow::ThumbnailsShown},
    {CM_VIEWDESK, "&Desk", "Desk", nullptr, "Shows the page on a grey desk with a shadow", &TMyWindow::CmDesk,
     nullptr, nullptr, false, kEnabled, kHeld, &TMyWindow::Desk},
    // Navigation beyond the page ring: the ends of the document and a page by its number.
    {CM_GOFIRSTPAGE, "&First Page", "First Page", "Home", "View the first page", &TMyWindow::CmFirstPage,
     nullptr, nullptr, false, kEnabled, kHeld},
    {CM_GOLASTPAGE, "&Last Page", "Last Page", "End", "View the last page", &TMyWindow::CmLastPage, nullptr,
     nullptr, false, kEnabled, kHeld},
    {CM_GOTOPAGE, "&Go to Page...", "Go to Page", "Ctrl+G", "View the page of a given number",
     &TMyWindow::CmGotoPage, nullptr, nullptr, false, kEnabled, kHeld},
    // The text of the pages. F3 and Shift+F3 belong to the control bar's Find Next, which stays as it was.
    {CM_SEARCHFIND, "&Find Text...", "Find Text", "Ctrl+F", "Finds a Latin or Chinese text in the pages",
     nullptr, &OrvaneApp::CmFindText, &OrvaneApp::CeText, false, kEnabled, kFree},
    {CM_SEARCHNEXT, "Find &Next", "Find Next", "F4", "Shows the next place of the text", nullptr,
     &OrvaneApp::CmFindNext, &OrvaneApp::CeText, false, kEnabled, kFree},
    {CM_SEARCHPREVIOUS, "Find &Previous", "Find Previous", "Shift+F4",
     "Shows the place of the text before this one", nullptr, &OrvaneApp::CmFindPrevious, &OrvaneApp::CeText,
     false, kEnabled, kFree},
    {CM_SEARCHCOPY, "&Copy Text", "Copy Text", "Ctrl+C",
     "Copies the text of the rectangle selected on the page", nullptr, &OrvaneApp::CmCopyText,
     &OrvaneApp::CeText, false, kEnabled, kFree},
    // The desktop's conventions: the page on the whole screen.
    {CM_VIEWFULLSCREEN, "F&ull Screen", "Full Screen", "F11", "Shows the page on the whole screen", nullptr,
     nullptr, nullptr, true, kEnabled, kFree},
    // On the control bar only.
    {CM_EDITFIND, nullptr, "Find", nullptr, "Finds the specified text", nullptr, nullptr, nullptr, false,
     kGrayed, kFree},
    {CM_EDITFINDNEXT, nullptr, "Find Next", "F3", "Finds the next match", nullptr, nullptr, nullptr, false,
     kGrayed, kFree},
};

// Each nonzero number needs a row in kCommands with a menu text. The 0 of a separator is no
// command's number, so it can't be mistaken for one.
constexpr int kFile[] = {
    CM_FILENEW,          CM_FILEOPEN,  CM_FILECLOSE,        0, CM_FILESAVE, CM_FILESAVEAS, 0,
    CM_FILEPRINTPREVIEW, CM_FILEPRINT, CM_FILEPRINTERSETUP, 0, CM_EXIT};
constexpr int kEdit[] = {CM_EDITUNDO,  0, CM_EDITCUT,   CM_EDITCOPY,
                         CM_EDITPASTE, 0, CM_EDITCLEAR, CM_EDITDELETE};
// The one popup without a group hint: kMenu gives it 0, for which HintText returns an empty view.
constexpr int kPage[] = {CM_NEXTPAGE, CM_PREVPAGE};
constexpr int kHelp[] = {CM_HELPABOUT};
// Ends without a separator because kViewLayouts begins with its own; adding one here would put two
// in a row.
constexpr int kView[] = {CM_VIEWZOOMIN,
                         CM_VIEWZOOMOUT,
                         CM_VIEWACTUALSIZE,
                         0,
                         CM_VIEWFITWIDTH,
                         CM_VIEWFITPAGE,
                         0,
                         CM_VIEWSMOOTH,
                         CM_VIEWEXACT,
                         0,
                         CM_VIEWRELOAD};
// The layouts of the pages, then the desktop's conventions, close the View menu.
constexpr int kViewLayouts[] = {0, CM_VIEWCONTINUOUS, CM_VIEWTHUMBNAILS, CM_VIEWDESK, 0, CM_VIEWFULLSCREEN};
// Joins two layouts at compile time. Taking the arrays by reference keeps their lengths in the
// type, so A and B are deduced and the result has exactly A + B places: 11 from kView and 6 from
// kViewLayouts make 17.
template <size_t A, size_t B>
constexpr std::array<int, A + B> Joined(const int (&a)[A], const int (&b)[B]) {
  std::array<int, A + B> all{};
  for (size_t i = 0; i < A; ++i) all[i] = a[i];
  // Offset by A so that the second list follows the first: with A = 11, the leading separator of
  // kViewLayouts lands at index 11 and Full Screen at 16.
  for (size_t i = 0; i < B; ++i) all[A + i] = b[i];
  return all;
}
// Needs a name of its own: the span in kMenu only points at the numbers, and would dangle if it
// were made from a temporary result of Joined.
constexpr auto kViewMenu = Joined(kView, kViewLayouts);
constexpr int kGo[] = {CM_GOFIRSTPAGE, CM_GOLASTPAGE, 0, CM_GOTOPAGE};
// Not the Find pair of the control bar: these have their own numbers, go to the application's
// handlers and are enabled by CeText. Find Next here is F4, the bar's is F3.
constexpr int kSearch[] = {CM_SEARCHFIND, CM_SEARCHNEXT, CM_SEARCHPREVIOUS, 0, CM_SEARCHCOPY};

// The View, Go and Search menus stand after the original Page menu; Help stays last, as desktop
// programs have it.
const PopupLayout kMenu[] = {
    {"&File", kFileGroup, kFile},     {"&Edit", kEditGroup, kEdit}, {"&Page", 0, kPage},
    {"&View", kViewGroup, kViewMenu}, {"&Go", kGoGroup, kGo},       {"&Search", kSearchGroup, kSearch},
    {"&Help", kHelpGroup, kHelp},
};

// The desktop's keys for Open, Print, Close and Exit, which the menu resource leaves without one (Exit
// keeps its Alt+F4), and for Full Screen besides its F11.
constexpr StandardShortcut kStandardShortcuts[] = {
    {CM_FILEOPEN, QKeySequence::Open},
    {CM_FILEPRINT, QKeySequence::Print},
    {CM_FILECLOSE, QKeySequence::Close},
    {CM_EXIT, QKeySequence::Quit},
    {CM_VIEWFULLSCREEN, QKeySequence::FullScreen},
};

// CM_EDITFIND and CM_EDITFINDNEXT stand in this layout alone; their rows have a null menu text, so
// they can't be put in a popup as they are.
constexpr int kControlBar[] = {CM_FILENEW,
                               CM_FILEOPEN,
                               CM_FILESAVE,
                               0,
                               CM_EDITCUT,
                               CM_EDITCOPY,
                               CM_EDITPASTE,
                               0,
                               CM_EDITUNDO,
                               0,
                               CM_EDITFIND,
                               CM_EDITFINDNEXT,
                               0,
                               CM_FILEPRINT,
                               CM_FILEPRINTPREVIEW};

// The hints of command groups and of the one command that has a hint but no place (Replace).
struct Hint {
  // A popup or group number, or a command's number when that command has no row in kCommands.
  int id;
  const char* text;
};
// Read only after kCommands has no match, so an entry whose number also has a row there would
// never show. The group numbers therefore stay apart from the commands' own: kViewGroup is 300
// while the first View command is 301.
constexpr Hint kGroupHints[] = {
    {kEditGroup, "Edit operations"},
    {kSearchReplaceGroup, "Search/replace operations"},
    {CM_EDITREPLACE, "Finds the specified text and changes it"},
    {kHelpGroup, "Access About"},
    {kViewGroup, "Zoom and drawing of the page"},
    {kGoGroup, "Moves through the document"},
    {kSearchGroup, "Finds and copies the text of the pages"},
    {kFileGroup, "File/document operations"},
};

}  // namespace

std::span<const CommandRow> Commands() { return kCommands; }

// A plain scan of the table. Null comes back for a separator's 0, for group numbers and for
// CM_EDITREPLACE, which has a hint but no row, so callers must test the result before using it.
const CommandRow* FindCommand(int id) {
  for (const CommandRow& row : kCommands) {
    // The loop variable is a reference, so this is the address of the table's own row and not of a
    // copy that ends with the loop.
    if (row.id == id) return &row;
  }
  return nullptr;
}

std::span<const PopupLayout> MenuLayout() { return kMenu; }

std::span<const int> ControlBarLayout() { return kControlBar; }

// Only pairs a command with a StandardKey value. Which keys that means, if any, depends on the
// platform, and this table does not check them against the accelerators.
std::span<const StandardShortcut> StandardShortcuts() { return kStandardShortcuts; }

// The key text wins over the accelerator: Undo gives "&Undo", a tab and "Alt+BkSp", although its
// accelerator is written "Alt+Backspace". Delete has no accelerator but still shows "Del". Open
// has neither and stays "&Open...", as the standard shortcuts are not looked at here.
std::string MenuText(const CommandRow& row) {
  // The row must have a menu text: a std::string can't be built from the null that the rows for
  // the control bar alone carry.
  std::string text = row.text;
  if (const char* key = row.key_text ? row.key_text : row.accel) text += std::string("\t") + key;
  return text;
}

// The number may be a command's or a group's: 24389 finds the About row and gives its hint, 24388
// has no row and gives "Access About" from the group hints.
std::string_view HintText(int id) {
  // Relies on each row having a hint, since a string view can't be made from a null pointer.
  if (const CommandRow* row = FindCommand(id)) return row->hint;
  for (const Hint& h : kGroupHints) {
    if (h.id == id) return h.text;
  }
  // An unknown number gives a view whose data() is null, so test it with empty() before passing
  // the pointer on.
  return {};
}

}  // namespace shell
