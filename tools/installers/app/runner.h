// Runs the installer and uninstaller scripts and turns their output into page events.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "site.h"

namespace ilvex {

class App;

// The installer must end with "@@done"; the uninstaller's end is its exit status alone. A site
// copy of the installer is taken only when it knows the program's progress lines.
enum class ScriptKind { Installer, Uninstaller };

// The script's text: the override folder (ILVEX_SCRIPTS), else (online) the first of the two
// sites whose copy carries a signature (<name>.sig beside it) that verifies with the program's
// key, else the copy carried in the program, announced by a log event. A site's copy refused
// for its signature is named in a log event of its own.
Result<std::string> script(App& app, const std::string& name, bool online, ScriptKind kind,
                           const SiteBases& bases = siteBases());

// Runs the script under /bin/bash from a private temporary folder; no error on success.
MaybeError runScript(App& app, const std::string& name, bool online,
                     const std::vector<std::string>& extraEnv, ScriptKind kind,
                     const SiteBases& bases = siteBases());

}  // namespace ilvex
