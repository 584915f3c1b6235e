#include "page_policy.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

namespace ilvex {

std::string newSecret() {
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(rd()));
    out += part;
  }
  return out;
}

bool isOwnPageAddress(std::string_view address) {
  return address == "about:blank" || address.starts_with("about:blank#");
}

std::optional<PageCall> readPageCall(std::string_view message) {
  const nlohmann::json msg = nlohmann::json::parse(message, nullptr, false);
  if (!msg.is_object()) return std::nullopt;
  const auto field = [&](const char* name) -> const nlohmann::json* {
    auto it = msg.find(name);
    return it == msg.end() ? nullptr : &*it;
  };
  const nlohmann::json* secret = field("secret");
  const nlohmann::json* id = field("id");
  const nlohmann::json* name = field("name");
  const nlohmann::json* args = field("args");
  if (!secret || !secret->is_string() || !id || !id->is_number_unsigned() || !name ||
      !name->is_string() || !args || !args->is_string()) {
    return std::nullopt;
  }
  return PageCall{secret->get<std::string>(), id->get<std::uint64_t>(), name->get<std::string>(),
                  args->get<std::string>()};
}

bool callAllowed(const PageCall& call, std::string_view secret, const CallOrigin& origin) {
  return !secret.empty() && call.secret == secret && origin.mainFrame &&
         isOwnPageAddress(origin.address);
}

NavigationDecision NavigationPolicy::decide(const Navigation& n) {
  if (!n.mainFrame) return NavigationDecision::kRefuse;
  if (n.reload) return NavigationDecision::kLoadOwnPage;
  if (pending_ > 0 && n.address == "about:blank") {
    --pending_;
    return NavigationDecision::kAllow;
  }
  return NavigationDecision::kRefuse;
}

std::vector<MenuItem> pageMenu(bool canCopy) {
  if (canCopy) return {MenuItem::kCopy, MenuItem::kSelectAll};
  return {MenuItem::kSelectAll};
}

}  // namespace ilvex
