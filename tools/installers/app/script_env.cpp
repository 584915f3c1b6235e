#include "script_env.h"

#include <unistd.h>

#include <unordered_map>

extern char** environ;  // NOLINT: the process environment, read once per script start

namespace ilvex {

std::vector<std::string> mergeEnv(const std::vector<std::string>& base,
                                  const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  std::unordered_map<std::string, std::size_t> at;  // name -> its index in out
  auto put = [&](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    auto [it, added] = at.try_emplace(name, out.size());
    if (added) {
      out.push_back(entry);
    } else {
      out[it->second] = entry;
    }
  };
  for (const auto& e : base) put(e);
  for (const auto& e : extra) put(e);
  return out;
}

std::vector<std::string> currentEnv() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace ilvex
