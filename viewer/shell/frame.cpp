#include "viewer/shell/frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QShortcut>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>
#include <QUrl>
#include <QWidget>
#include <set>

#include "viewer/shell/app.h"
#include "viewer/shell/commands.h"
#include "viewer/shell/icons.h"
#include "viewer/shell/keyboard_state.h"
#include "viewer/shell/view_window.h"

namespace shell {
namespace {

constexpr int kSeparatorSize = 6;

QFont GadgetFont(const QFont& base) {
  QFont f = base;
  f.setPointSize(10);
  return f;
}

// Local files of a drop, in the order the drop lists them.
QStringList DroppedFiles(const QMimeData* data) {
  QStringList names;
  if (!data) return names;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) names << url.toLocalFile();
  }
  return names;
}

// The menus' style: a grey item can be under the cursor or the keyboard's highlight like any other, so
// that the status bar shows its hint, as the menu-selection tracking did for every item. Choosing it
// still does nothing.
class MenuStyle : public QProxyStyle {
 public:
  explicit MenuStyle(QStyle* base) : QProxyStyle(base) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_Menu_AllowActiveAndDisabled) return 1;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
  // The base style draws no highlight under a grey item: a light one shows where the keys stand.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_MenuItem && (option->state & State_Selected) && !(option->state & State_Enabled)) {
      QColor tint = option->palette.color(QPalette::Active, QPalette::Highlight);
      tint.setAlpha(60);
      painter->fillRect(option->rect, tint);
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

}  // namespace

SDIDecFrame::SDIDecFrame(OrvaneApp& app, TMyWindow* client) : app_(app), client_(client) {
  setWindowTitle(OrvaneApp::kName);
  setCentralWidget(client_);
  for (const CommandRow& row : Commands()) {
    auto* action = new QAction(this);
    action->setText(row.text ? QString::fromStdString(MenuText(row)) : QString(row.name));
    action->setToolTip(row.name);
    action->setStatusTip(row.hint);
    action->setIcon(ButtonIcon(row.id));
    action->setIconVisibleInMenu(false);
    if (row.accel) {
      action->setShortcut(QKeySequence(row.accel));
      action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setEnabled(row.resource_enabled);
    action->setCheckable(row.checked != nullptr || row.id == CM_VIEWFULLSCREEN);
    action->setData(row.id);
    const int id = row.id;
    connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
    addAction(action);  // accelerators work while the menu is closed
    actions_[row.id] = action;
  }
  AddStandardShortcuts();
  SetupMenu();
  SetupControlBar();
  SetupStatusBar();
  // Insert alone switches overtype, as the status bar's indicator did; with a modifier it is an
  // accelerator.
  auto* insert = new QShortcut(QKeySequence(Qt::Key_Insert), this);
  connect(insert, &QShortcut::activated, this, [this] {
    overtype_ = !overtype_;
    UpdateModeIndicators();
  });
  qApp->installEventFilter(this);
  // The enabling and the page label follow the document and the print job.
  connect(&app_.Document(), &DocumentModel::documentChanged, this, [this] {
    UpdateCommandEnabling();
    UpdatePageLabel();
  });
  connect(&app_.Document(), &DocumentModel::printingChanged, this, &SDIDecFrame::UpdateCommandEnabling);
  connect(&app_.Document(), &DocumentModel::captionChanged, this, &QWidget::setWindowTitle);
  if (client_) {
    connect(client_, &TMyWindow::fontProgress, this, [this](const QString& text) {
      if (text.isEmpty()) {
        statusBar()->clearMessage();
      } else {
        statusBar()->showMessage(text);
      }
    });
    connect(client_, &TMyWindow::statusText, this, [this](const QString& text) {
      if (text.isEmpty()) {
        statusBar()->clearMessage();
      } else {
        statusBar()->showMessage(text);
      }
    });
  }
  UpdateCommandEnabling();
  UpdatePageLabel();
}

void SDIDecFrame::UpdatePageLabel() {
  const engine::Engine* e = client_ ? &client_->eng() : nullptr;
  const bool shown = e && e->pagecount > 0 && e->curpagen >= 0 && e->curpagen < e->pagecount;
  QString text;
  if (shown) {
    text = QString("Page %1 of %2").arg(e->curpagen + 1).arg(e->pagecount);
    // TeX's own number of the page, where it is not its place in the file (front matter, a chapter
    // counted on its own).
    const int32_t tex = client_->TexPageNumber(e->curpagen);
    if (tex != e->curpagen + 1) text += QString(" (TeX page %1)").arg(tex);
  }
  page_label_->setText(text);
  zoom_label_->setText(client_ ? ZoomText(client_->zoom()) : QString());
}

QString SDIDecFrame::ZoomText(double zoom) { return QString("%1%").arg(std::lround(zoom * 100)); }

QString SDIDecFrame::ZoomLabel() const { return zoom_label_->text(); }

void SDIDecFrame::ToggleFullScreen() {
  if (isFullScreen()) {
    // Back to the frame as it was: maximized, as the program opens, or as the user had sized it.
    if (was_maximized_) {
      showMaximized();
    } else {
      showNormal();
    }
  } else {
    was_maximized_ = isMaximized();
    showFullScreen();
  }
}

void SDIDecFrame::AddStandardShortcuts() {
  // Every key a command or the frame already answers stays theirs.
  std::set<QKeySequence> taken = {QKeySequence(Qt::Key_Insert)};
  for (const auto& [id, action] : actions_) {
    for (const QKeySequence& key : action->shortcuts()) taken.insert(key);
  }
  for (const StandardShortcut& standard : StandardShortcuts()) {
    QAction* action = Action(standard.id);
    if (!action) continue;
    QList<QKeySequence> keys = action->shortcuts();
    for (const QKeySequence& key :
         QKeySequence::keyBindings(static_cast<QKeySequence::StandardKey>(standard.key))) {
      if (key.isEmpty() || !taken.insert(key).second) continue;
      keys << key;
    }
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
  }
}

QAction* SDIDecFrame::Action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void SDIDecFrame::SetupMenu() {
  menu_style_ = new MenuStyle(QStyleFactory::create(style()->name()));
  menu_style_->setParent(this);
  for (const PopupLayout& popup : MenuLayout()) {
    QMenu* menu = menuBar()->addMenu(popup.text);
    menu->setStyle(menu_style_);
    if (popup.hint) menu->menuAction()->setStatusTip(QString::fromUtf8(HintText(popup.hint).data()));
    for (int id : popup.items) {
      if (id == 0) {
        menu->addSeparator();
      } else {
        menu->addAction(Action(id));
      }
    }
    // The enabling is asked each time a menu opens, as the platform's menu initialisation did.
    connect(menu, &QMenu::aboutToShow, this, [this] {
      app_.AskPrinter();
      UpdateCommandEnabling();
    });
    if (!recent_menu_) {
      // The documents opened last close the File menu, after its own items.
      menu->addSeparator();
      recent_menu_ = menu->addMenu("Recent &Files");
      recent_menu_->setStyle(menu_style_);
      recent_menu_->menuAction()->setStatusTip("Opens a document opened lately");
      connect(menu, &QMenu::aboutToShow, this, &SDIDecFrame::FillRecentMenu);
      connect(recent_menu_, &QMenu::aboutToShow, this, &SDIDecFrame::FillRecentMenu);
    }
  }
  FillRecentMenu();
}

void SDIDecFrame::FillRecentMenu() {
  recent_menu_->clear();
  const QStringList files = app_.RecentFiles();
  for (int i = 0; i < files.size(); ++i) {
    const QString path = files[i];
    QAction* item = recent_menu_->addAction(QString("&%1 %2").arg(i + 1).arg(path));
    item->setStatusTip(path);
    connect(item, &QAction::triggered, this, [this, path] { app_.OpenRecent(path); });
  }
  recent_menu_->menuAction()->setEnabled(!files.isEmpty() && !app_.Document().printing());
}

void SDIDecFrame::SetupControlBar() {
  control_bar_ = new QToolBar(this);
  control_bar_->setObjectName("ControlBar");
  control_bar_->setFont(GadgetFont(font()));
  control_bar_->setMovable(false);
  control_bar_->setFloatable(false);
  control_bar_->setOrientation(Qt::Horizontal);
  control_bar_->setIconSize(QSize(24, 24));
  control_bar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (int id : ControlBarLayout()) {
    if (id == 0) {
      auto* gap = new QWidget(control_bar_);
      gap->setFixedWidth(kSeparatorSize);
      control_bar_->addWidget(gap)->setObjectName("Separator");
    } else {
      control_bar_->addAction(Action(id));
    }
  }
  addToolBar(Qt::TopToolBarArea, control_bar_);
}

void SDIDecFrame::SetupStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setFont(GadgetFont(font()));
  bar->setSizeGripEnabled(true);
  // Where the document stands, left of the mode indicators.
  page_label_ = new QLabel(bar);
  page_label_->setObjectName("PageLabel");
  bar->addPermanentWidget(page_label_);
  // The magnification the page is shown at.
  zoom_label_ = new QLabel(bar);
  zoom_label_->setObjectName("ZoomLabel");
  zoom_label_->setToolTip("Magnification");
  bar->addPermanentWidget(zoom_label_);
  // The mode indicators of the platform's string "EXT|CAPS|NUM|SCRL|OVR|REC" under the mask 0x1E.
  const QString modes = "EXT|CAPS|NUM|SCRL|OVR|REC";
  const QStringList names = modes.split('|');
  for (int bit = 0; bit < names.size(); ++bit) {
    if (!(0x1E & (1 << bit))) continue;
    auto* label = new QLabel(names[bit], bar);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(" SCRL "));
    bar->addPermanentWidget(label);
    indicators_[names[bit]] = label;
  }
  UpdateModeIndicators();
}

QLabel* SDIDecFrame::ModeIndicator(const QString& text) const {
  auto it = indicators_.find(text);
  return it == indicators_.end() ? nullptr : it->second;
}

QString SDIDecFrame::PageLabel() const { return page_label_->text(); }

void SDIDecFrame::UpdateModeIndicators() {
  const LockKeys keys = ReadLockKeys();
  const std::pair<const char*, bool> states[] = {
      {"CAPS", keys.caps}, {"NUM", keys.num}, {"SCRL", keys.scroll}, {"OVR", overtype_}};
  for (const auto& [name, on] : states) {
    if (QLabel* label = ModeIndicator(name)) label->setEnabled(on);
  }
}

void SDIDecFrame::Dispatch(int id) {
  const CommandRow* row = FindCommand(id);
  if (!row) return;
  QAction* action = Action(id);
  // A command given before the printer was first asked for (a key at start-up) waits for the answer.
  if (action && !action->isEnabled()) app_.AskPrinter();
  if (action && !action->isEnabled()) return;
  if (row->view && client_) {
    (client_->*row->view)();
  } else if (row->app) {
    (app_.*row->app)();
  } else if (row->platform && id == CM_EXIT) {
    close();
  } else if (row->platform && id == CM_VIEWFULLSCREEN) {
    ToggleFullScreen();
  }
  UpdateCommandEnabling();
}

void SDIDecFrame::UpdateCommandEnabling() {
  for (const CommandRow& row : Commands()) {
    QAction* action = Action(row.id);
    if (!action) continue;
    bool enabled;
    if (row.enabler) {
      enabled = (app_.*row.enabler)();
    } else {
      enabled = (row.view && client_) || row.app || row.platform;
    }
    // Print and Print Setup are held through their enabling query.
    if (app_.Document().printing() && row.held_while_printing) enabled = false;
    action->setEnabled(enabled);
    if (row.checked && client_) action->setChecked((client_->*row.checked)());
  }
  if (QAction* full = Action(CM_VIEWFULLSCREEN)) full->setChecked(isFullScreen());
}

void SDIDecFrame::paintEvent(QPaintEvent*) {
  // The client covers the frame's own area; the frame draws nothing of its own.
}

void SDIDecFrame::closeEvent(QCloseEvent* event) {
  if (app_.Document().printing()) {
    // The job stops after its page; the frame closes once the job has put the view back.
    app_.CloseAfterPrinting();
    event->ignore();
    return;
  }
  if (client_ && !client_->CanClose()) {
    event->ignore();
    return;
  }
  event->accept();
}

void SDIDecFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (app_.Document().printing()) return;  // a drop would pull the document from under the job
  if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void SDIDecFrame::dragMoveEvent(QDragMoveEvent* event) {
  if (app_.Document().printing()) return;
  if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void SDIDecFrame::dropEvent(QDropEvent* event) {
  if (app_.Document().printing()) return;
  const QStringList names = DroppedFiles(event->mimeData());
  if (names.isEmpty()) return;
  event->acceptProposedAction();
  app_.DropFiles(names);
}

bool SDIDecFrame::eventFilter(QObject* watched, QEvent* event) {
  // The lock keys can be pressed in any window: their indicators follow, and the enabling is asked
  // again whenever the application comes back to the front.
  if (event->type() == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock)
      UpdateModeIndicators();
  } else if (watched == this && event->type() == QEvent::WindowStateChange) {
    if (QAction* full = Action(CM_VIEWFULLSCREEN)) full->setChecked(isFullScreen());
  } else if (event->type() == QEvent::ApplicationActivate) {
    UpdateModeIndicators();
    UpdateCommandEnabling();
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace shell
