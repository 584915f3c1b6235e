// The product's web site: the two bases, the one GET both uses share, the version file and the
// background version check.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace ilvex {

class App;

// The site bases, tried in this order: the primary site, then the mirror.
// The build's values come from product.conf; tests pass their own.
struct SiteBases {
  std::string primary;
  std::string mirror;
  std::vector<std::string> inOrder() const { return {primary, mirror}; }
};
SiteBases siteBases();

// A body longer than this is cut at this size, without an error.
inline constexpr std::size_t kBodyLimit = std::size_t{4} * 1024 * 1024;

// One GET: the limit covers connecting, redirects and the whole body; TLS verified on every hop.
// The body is cut at `cap` bytes (a small file, such as a signature, asks for less).
Result<std::string> get(const std::string& address, std::chrono::seconds limit,
                        std::size_t cap = kBodyLimit);

// The first version number above 0 that a base's version file gives, or 0.
std::int64_t siteVersion(const SiteBases& bases);

// Starts the version check on its own task and returns at once; sends at most one "site" event.
void checkSite(const std::shared_ptr<App>& app, const SiteBases& bases = siteBases());

std::int64_t parseSiteV(std::string_view bytes);
std::int64_t embeddedSiteV();

}  // namespace ilvex
