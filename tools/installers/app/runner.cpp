#include "runner.h"

#include "app.h"

namespace ilvex {

Result<std::string> script(App&, const std::string& name, bool, bool, const SiteBases&) {
  return Error("no script " + name);
}

MaybeError runScript(App&, const std::string&, bool, const std::vector<std::string>&, bool,
                     const SiteBases&) {
  return std::nullopt;
}

}  // namespace ilvex
