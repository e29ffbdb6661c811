/*
 * Turns buttons and keys into the next, previous and closed signals and does no searching itself;
 * whoever listens reads the text when a signal comes. The keys are caught by an event filter on
 * the field, so they work only while the field has the focus. The bar starts hidden, and Open()
 * brings it up.
 */
#include "viewer/shell/find_bar.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace shell {

FindBar::FindBar(QWidget* parent) : QToolBar(parent), field_(new QLineEdit(this)) {
  setObjectName("FindBar");
  setMovable(false);
  setFloatable(false);
  addWidget(new QLabel(" Find: ", this));
  field_->setObjectName("FindField");
  field_->setMinimumWidth(240);
  field_->installEventFilter(this);
  addWidget(field_);
  QAction* next_action = addAction("Next");
  next_action->setObjectName("FindNextButton");
  QAction* previous_action = addAction("Previous");
  previous_action->setObjectName("FindPreviousButton");
  QAction* close_action = addAction("Close");
  close_action->setObjectName("FindCloseButton");
  connect(next_action, &QAction::triggered, this, &FindBar::next);
  connect(previous_action, &QAction::triggered, this, &FindBar::previous);
  connect(close_action, &QAction::triggered, this, [this] {
    hide();
    emit closed();
  });
  hide();
}

QString FindBar::text() const { return field_->text(); }

void FindBar::Open() {
  // The clear button's icon comes from the icon theme, which costs the start-up its look-up: it is
  // made when the bar is first opened.
  field_->setClearButtonEnabled(true);
  show();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The main key arrives as Key_Return, the keypad's as Key_Enter.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (key->modifiers() & Qt::ShiftModifier) {
        emit previous();
      } else {
        emit next();
      }
      // Returning true ends the event here, so the line edit does not handle the key as well.
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      // The same two steps as the Close button, so listeners cannot tell the two apart.
      hide();
      emit closed();
      return true;
    }
  }
  return QToolBar::eventFilter(watched, event);
}

}  // namespace shell
