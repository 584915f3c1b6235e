// The seven page functions and the operations behind them.
#pragma once

#include <memory>

namespace ilvex {

class App;

// Binds, in this order: ilvexInfo, ilvexDetect, ilvexInstall, ilvexUninstall, ilvexCheckSite,
// ilvexOpen, ilvexQuit into app->w. A failure of Bind is not looked at.
void bindAll(const std::shared_ptr<App>& app);

}  // namespace ilvex
