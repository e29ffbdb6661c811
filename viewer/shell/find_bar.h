// The find bar at the foot of the frame: the text to find, the way to the next and the previous place
// (Enter and Shift+Enter in the field), and a button that closes it (as Escape does).
#pragma once

#include <QToolBar>

class QLineEdit;

namespace shell {

class FindBar : public QToolBar {
  Q_OBJECT

 public:
  explicit FindBar(QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  QString text() const;
  // Shows the bar with the field's text selected, ready for a new one.
  void Open();

 signals:
  void next();
  void previous();
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* field_;
};

}  // namespace shell
