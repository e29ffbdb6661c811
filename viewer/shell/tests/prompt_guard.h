// The PK prompt is modal: a test that meets it unexpectedly would wait for a user. A timer owned by
// `owner` rejects it, says so on the test's output, and counts it in `count` when one is given.
#pragma once

#include <QApplication>
#include <QInputDialog>
#include <QTimer>

namespace shell::testing {

inline void RejectUnexpectedPkPrompts(QObject* owner, int* count = nullptr) {
  auto* guard = new QTimer(owner);
  QObject::connect(guard, &QTimer::timeout, owner, [count] {
    if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
      if (count) ++*count;
      qWarning("unexpected PK prompt: %s", qPrintable(dialog->labelText()));
      dialog->reject();
    }
  });
  guard->start(20);
}

}  // namespace shell::testing
