// The faces of the control-bar buttons and the frame's icon: the desktop's icon theme where it has a
// fitting icon, our own drawings otherwise.
#pragma once

#include <QIcon>

namespace shell {

QIcon ButtonIcon(int command);
QIcon FrameIcon();

}  // namespace shell
