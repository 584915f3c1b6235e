#include "components.h"

#include "app.h"
#include "json_writer.h"

namespace ilvex {

const std::vector<Component>& components() {
  static const std::vector<Component> table = {
      {"fonts", detectFonts, nullptr, nullptr},
      {"word", detectWord, nullptr, nullptr},
  };
  return table;
}

std::vector<Status> detect() {
  std::vector<Status> out;
  for (const auto& c : components()) {
    Status s = c.Detect();
    s.ID = c.ID;
    out.push_back(s);
  }
  return out;
}

Status detectFonts() { return {"fonts", true, false, 0}; }
Status detectWord() { return {"word", false, false, 0}; }

std::string detectJson(const std::vector<Status>& list) {
  std::string out = "[";
  for (const auto& s : list) {
    if (out.size() > 1) out += ",";
    JsonObject o;
    o.add("id", s.ID).add("found", s.Found).add("installed", s.Installed);
    if (s.Count != 0) o.add("count", s.Count);
    out += o.str();
  }
  return out + "]";
}

MaybeError install(const std::shared_ptr<App>& app, const std::string&,
                   const std::vector<std::string>&) {
  return app->start([] { return MaybeError{}; });
}

MaybeError uninstall(const std::shared_ptr<App>& app) {
  return app->start([] { return MaybeError{}; });
}

}  // namespace ilvex
