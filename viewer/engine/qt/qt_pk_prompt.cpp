/*
 * Shows a modal one-line dialog that starts with the caller's path and returns the edited text
 * through the same string.
 */
#include "viewer/engine/qt/qt_pk_prompt.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QString>

namespace engine::qt {

// The edit field of the dialog held 100 bytes with the terminating zero.
constexpr int kPathFieldLimit = 99;

bool QtPkPrompt::AskReplacement(const std::string& caption, const std::string& prompt, std::string& path) {
  QInputDialog dialog(parent_);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.setLabelText(QString::fromStdString(prompt));
  // The path is in the local 8-bit encoding, unlike the UTF-8 caption and prompt, so it is
  // converted both ways.
  dialog.setTextValue(QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())));
  if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(kPathFieldLimit);
  // Cancelling leaves path untouched.
  if (dialog.exec() != QDialog::Accepted) return false;
  path = dialog.textValue().toLocal8Bit().toStdString();
  return true;
}

}  // namespace engine::qt
