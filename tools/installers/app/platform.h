// What differs between macOS and Linux: the language list, opening an address, the program's
// own path, the temporary folder, keeping the machine awake during a job. platform_mac.mm and
// platform_linux.cpp implement it.
#pragma once

#include <memory>
#include <string>

#include "error.h"

namespace ilvex {

// What `/usr/bin/defaults read -g AppleLanguages` prints on macOS; on Linux a list in the same
// form made from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
std::string preferredLanguagesText();

// Starts the system's opener for an address without a shell and without waiting for it.
MaybeError openURL(const std::string& address);

// The executable's absolute path as the system reports it, or empty.
std::string executablePath();

// TMPDIR, else "/tmp".
std::string tempRoot();

// Held while a job runs: on macOS a user-initiated activity of the process (no idle sleep, no
// App Nap), ended when the last copy is let go; nothing on Linux.
std::shared_ptr<void> keepAwake(const std::string& reason);

}  // namespace ilvex
