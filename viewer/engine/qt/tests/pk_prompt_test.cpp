/*
 * Checks that the Qt prompt puts its caption, message and current path into a QInputDialog and
 * hands back the user's answer. The call blocks in a modal dialog, so the answer is queued on a
 * zero-delay timer beforehand and runs inside the dialog's own event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QTimer>

#include "viewer/engine/qt/qt_pk_prompt.h"

namespace engine::qt {
namespace {

struct Seen {
  QString title, label, text;
};

// Answers the dialog as soon as it shows, recording what it showed.
void AnswerDialog(Seen& seen, const QString& answer, bool ok) {
  // `seen` is captured by reference and must outlive the timer; `answer` is copied.
  QTimer::singleShot(0, [&seen, answer, ok] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seen = {dialog->windowTitle(), dialog->labelText(), dialog->textValue()};
    dialog->setTextValue(answer);
    if (ok) {
      dialog->accept();
    } else {
      dialog->reject();
    }
  });
}

TEST(QtPkPrompt, ShowsCaptionPromptAndThePathAndGivesTheAnswer) {
  struct Case {
    bool ok;
    const char* answer;
  } cases[] = {{true, "/tmp/pk/cmr10.pk"}, {false, "/ignored"}};
  for (const Case& c : cases) {
    QtPkPrompt prompt(nullptr);
    Seen seen;
    AnswerDialog(seen, c.answer, c.ok);
    std::string path = "/fonts/dpi300/cmr10.pk";
    const bool result =
        prompt.AskReplacement("replacement of PK file", "checksum error,0000abcd against 00001234", path);
    EXPECT_EQ(seen.title, "replacement of PK file");
    EXPECT_EQ(seen.label, "checksum error,0000abcd against 00001234");
    EXPECT_EQ(seen.text, "/fonts/dpi300/cmr10.pk");
    EXPECT_EQ(result, c.ok);
    // After a rejected dialog the result is checked, but not `path`.
    if (c.ok) {
      EXPECT_EQ(path, c.answer);
    }
  }
}

}  // namespace
}  // namespace engine::qt
