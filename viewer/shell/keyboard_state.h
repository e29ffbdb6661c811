// The lock keys' states for the status bar's mode indicators, from the X server's keyboard indicators.
#pragma once

namespace shell {

struct LockKeys {
  bool caps = false, num = false, scroll = false;
};

// All off where the platform does not tell (offscreen, Wayland).
LockKeys ReadLockKeys();

}  // namespace shell
