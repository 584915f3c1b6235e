#include "site.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "app.h"
#include "embed.h"
#include "product_config.h"
#include "progress_line.h"

namespace ilvex {

namespace {

constexpr auto kVersionFetchLimit = std::chrono::seconds(8);

bool isDecimal(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

SiteBases siteBases() { return {std::string(product::site), std::string(product::mirror)}; }

std::int64_t siteVersion(const SiteBases& bases) {
  // The time parameter keeps caches on the way from answering with an old version file.
  const std::string t = std::to_string(static_cast<long long>(std::time(nullptr)));
  for (const auto& base : bases.inOrder()) {
    auto body = get(base + "/version.json?t=" + t, kVersionFetchLimit);
    if (!body) continue;
    std::int64_t v = parseSiteV(body.value());
    if (v > 0) return v;
  }
  return 0;
}

void checkSite(const std::shared_ptr<App>& app, const SiteBases& bases) {
  // The task holds the record, so a check that outlives the window still finds it; the
  // window by then drops the event.
  std::thread([app, bases] {
    std::int64_t v = siteVersion(bases);
    if (v > 0) app->emit(Event{{"type", std::string("site")}, {"v", v}});
  }).detach();
}

std::int64_t parseSiteV(std::string_view bytes) {
  auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return 0;
  auto it = doc.find("v");
  if (it == doc.end()) return 0;
  if (it->is_number_integer()) {
    // A number too big for 64 bits does not fit and reads as 0, like one written as text.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX) return 0;
    return it->get<std::int64_t>();
  }
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    return isDecimal(s) ? protocolNumber(s) : 0;
  }
  return 0;
}

std::int64_t embeddedSiteV() {
  auto f = embedded("embed/version.json");
  return f ? parseSiteV(*f) : 0;
}

}  // namespace ilvex
