#include "viewer/shell/keyboard_state.h"

#include <QGuiApplication>

// Xlib's headers define names (None, Bool, KeyPress) that clash with Qt's; they come last.
#include <X11/XKBlib.h>

namespace shell {

LockKeys ReadLockKeys() {
  LockKeys keys;
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return keys;
  // By name, since the bit of each indicator depends on the keyboard map.
  auto named = [display](const char* name) {
    Bool on = False;
    const Atom atom = XInternAtom(display, name, True);
    if (atom != 0 && XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return on != False;
    return false;
  };
  keys.caps = named("Caps Lock");
  keys.num = named("Num Lock");
  keys.scroll = named("Scroll Lock");
  return keys;
}

}  // namespace shell
