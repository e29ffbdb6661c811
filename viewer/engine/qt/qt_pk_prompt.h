// The PK replacement prompt of the view window: a one-line input dialog over the window.
#pragma once

#include "viewer/engine/device_context.h"

class QWidget;

namespace engine::qt {

class QtPkPrompt : public PkPrompt {
 public:
  explicit QtPkPrompt(QWidget* parent) : parent_(parent) {}
  bool AskReplacement(const std::string& caption, const std::string& prompt, std::string& path) override;

 private:
  QWidget* parent_;
};

}  // namespace engine::qt
