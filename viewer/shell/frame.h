// The main frame: menu 100, the control bar, the status bar with its mode indicators, and the view as its
// client. Commands go to the view first, then to the application; a command nobody handles is disabled.
#pragma once

#include <QMainWindow>
#include <map>

class QAction;
class QLabel;
class QMenu;
class QStyle;
class QToolBar;

namespace shell {

class OrvaneApp;
class TMyWindow;

class SDIDecFrame : public QMainWindow {
  Q_OBJECT

 public:
  SDIDecFrame(OrvaneApp& app, TMyWindow* client);

  // The frame's action for a command number; null for a number it does not know.
  QAction* Action(int id) const;
  QToolBar* ControlBar() const { return control_bar_; }
  TMyWindow* Client() const { return client_; }
  OrvaneApp& App() const { return app_; }

  // Sends a command where the command routing says: the view, then the application, then the frame.
  void Dispatch(int id);
  // Enables each command exactly when its enabling query agrees or someone handles it.
  void UpdateCommandEnabling();
  // File's list of the documents opened last.
  QMenu* RecentMenu() const { return recent_menu_; }
  void FillRecentMenu();
  // The mode indicators' labels by their text ("CAPS", "NUM", "SCRL", "OVR").
  QLabel* ModeIndicator(const QString& text) const;
  // "Page n of N" in the status bar; empty without a document.
  QString PageLabel() const;
  void UpdatePageLabel();
  // The magnification in the status bar ("100%").
  QString ZoomLabel() const;
  static QString ZoomText(double zoom);
  // Full Screen: the frame over the whole screen, or back as it was.
  void ToggleFullScreen();

  // Makes the frame a drop target for files (done once it is shown).
  void DragAcceptFiles(bool accept) { setAcceptDrops(accept); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupMenu();
  void AddStandardShortcuts();
  void SetupControlBar();
  void SetupStatusBar();
  void UpdateModeIndicators();

  OrvaneApp& app_;
  TMyWindow* client_;
  std::map<int, QAction*> actions_;
  QToolBar* control_bar_ = nullptr;
  QMenu* recent_menu_ = nullptr;
  std::map<QString, QLabel*> indicators_;
  QLabel* page_label_ = nullptr;
  QLabel* zoom_label_ = nullptr;
  QStyle* menu_style_ = nullptr;
  bool was_maximized_ = true;
  bool overtype_ = false;
};

}  // namespace shell
