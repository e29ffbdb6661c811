// The viewer's command set as one table: number, menu text, accelerator, status hint, who handles it and
// its state in the menu resource. The menu, the control bar, the hints and the enabling all follow from
// it; the layouts below only say where each command stands.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace shell {

class OrvaneApp;
class TMyWindow;

enum Command : int {
  CM_NEXTPAGE = 101,
  CM_PREVPAGE = 102,
  CM_EXIT = 24310,
  CM_EDITUNDO = 24321,
  CM_EDITCUT = 24322,
  CM_EDITCOPY = 24323,
  CM_EDITPASTE = 24324,
  CM_EDITDELETE = 24325,
  CM_EDITCLEAR = 24326,
  CM_FILENEW = 24331,
  CM_FILEOPEN = 24332,
  CM_FILESAVE = 24333,
  CM_FILESAVEAS = 24334,
  CM_FILEPRINT = 24337,
  CM_FILEPRINTERSETUP = 24338,
  CM_FILECLOSE = 24339,
  CM_FILEPRINTPREVIEW = 24340,
  CM_EDITFIND = 24351,
  CM_EDITREPLACE = 24352,
  CM_EDITFINDNEXT = 24353,
  CM_HELPABOUT = 24389,
  // The View and Go menus, beyond the original command set.
  CM_VIEWZOOMIN = 301,
  CM_VIEWZOOMOUT = 302,
  CM_VIEWACTUALSIZE = 303,
  CM_VIEWFITWIDTH = 304,
  CM_VIEWFITPAGE = 305,
  CM_VIEWSMOOTH = 306,
  CM_VIEWEXACT = 307,
  CM_VIEWRELOAD = 308,
  CM_GOFIRSTPAGE = 311,
  CM_GOLASTPAGE = 312,
  CM_GOTOPAGE = 313,
  // The Search menu: the text of the pages.
  CM_SEARCHFIND = 321,
  CM_SEARCHNEXT = 322,
  CM_SEARCHPREVIOUS = 323,
  CM_SEARCHCOPY = 324,
  // The View menu's ways of laying out the pages.
  CM_VIEWCONTINUOUS = 331,
  CM_VIEWTHUMBNAILS = 332,
  CM_VIEWDESK = 333,
  // The desktop's own conventions beyond the menus above: the page on the whole screen.
  CM_VIEWFULLSCREEN = 341,
};

// The string-table numbers of the popups' hints: the menu resource's File, Edit and Help popups and its
// search/replace group, and the View, Go and Search menus beyond it.
inline constexpr int kFileGroup = 65535, kEditGroup = 24320, kSearchReplaceGroup = 24350, kHelpGroup = 24388;
inline constexpr int kViewGroup = 300, kGoGroup = 310, kSearchGroup = 320;

struct CommandRow {
  int id;
  const char* text;              // the menu item's text with its &, or null for a button alone
  const char* name;              // the button's tooltip
  const char* accel;             // the accelerator's key sequence in Qt's portable form, or null
  const char* hint;              // the status-bar hint (string table)
  void (TMyWindow::*view)();     // the view's handler, or null
  void (OrvaneApp::*app)();      // the application's handler, or null
  bool (OrvaneApp::*enabler)();  // the enabling query, or null
  bool platform;                 // handled by the frame itself (Exit)
  bool resource_enabled;         // the item's state in the menu resource, before the run-time enabling
  bool held_while_printing;      // disabled while a print job runs, whoever handles it
  bool (TMyWindow::*checked)() const = nullptr;  // a toggle's state, or null for a plain command
  // The shortcut the menu item shows after a tab when it is not the accelerator's text (the menu
  // resource's own spellings), or null.
  const char* key_text = nullptr;
};

// Every command, in the order of the menu resource, then the commands only the control bar shows.
std::span<const CommandRow> Commands();
const CommandRow* FindCommand(int id);
// The menu item's text: the row's text, then a tab and its shortcut when it has one.
std::string MenuText(const CommandRow& row);

// Menu 100: each popup's text, the number of its group hint (0 for none), and its items (0 is a
// separator).
struct PopupLayout {
  const char* text;
  int hint;
  std::span<const int> items;
};
std::span<const PopupLayout> MenuLayout();

// The platform's standard shortcuts (QKeySequence::StandardKey values) that commands take besides
// their accelerators, where the key is not already another command's.
struct StandardShortcut {
  int id;
  int key;
};
std::span<const StandardShortcut> StandardShortcuts();

// The control bar, left to right (0 is a separator of size 6).
std::span<const int> ControlBarLayout();

// The string table: the hint of a command or a command group; empty when there is none.
std::string_view HintText(int id);

}  // namespace shell
