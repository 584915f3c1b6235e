#include "site.h"

#include <nlohmann/json.hpp>

#include "embed.h"
#include "product_config.h"

namespace ilvex {

SiteBases siteBases() {
  return {std::string(product::site), std::string(product::mirror)};
}

Result<std::string> get(const std::string& address, std::chrono::seconds) {
  return Error(address + ": no network in this build yet");
}

void checkSite(const std::shared_ptr<App>&, const SiteBases&) {}

std::int64_t parseSiteV(std::string_view) { return 0; }

std::int64_t embeddedSiteV() {
  auto f = embedded("embed/version.json");
  return f ? parseSiteV(*f) : 0;
}

}  // namespace ilvex
