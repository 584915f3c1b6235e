#include "components.h"

#include "app.h"
#include "json_writer.h"
#include "runner.h"

namespace ilvex {

namespace {

// Runs a clean-up once when the job function leaves, on every way out.
class AtExit {
 public:
  explicit AtExit(std::function<void()> fn) : fn_(std::move(fn)) {}
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;
  ~AtExit() {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
};

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
  return out;
}

MaybeError componentError(const std::string& id, MaybeError err) {
  if (!err) return std::nullopt;
  std::string text = id + ": " + err->text;
  return Error(std::move(text), std::move(*err));
}

}  // namespace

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
    out.push_back(std::move(s));
  }
  return out;
}

std::string detectJson(const std::vector<Status>& list) {
  std::string out = "[";
  for (const auto& s : list) {
    if (out.size() > 1) out += ",";
    JsonObject o;
    o.add("id", s.ID).add("found", s.Found).add("installed", s.Installed);
    if (s.Count != 0) o.add("count", s.Count);
    if (s.Refused) o.add("refused", true);
    out += o.str();
  }
  return out + "]";
}

MaybeError installJob(App& app, const std::vector<Component>& table, const std::string& mode,
                      const std::set<std::string>& ids, const SiteBases& bases,
                      const PayloadSource& source) {
  std::vector<const Component*> native;
  std::vector<std::string> scripted;
  for (const auto& c : table) {
    if (ids.count(c.ID) == 0) continue;
    if (c.Install) {
      native.push_back(&c);
    } else {
      scripted.push_back(c.ID);
    }
  }
  std::optional<AtExit> cleanup;
  if (!scripted.empty()) {
    std::vector<std::string> env{"ILVEX_UI=1", "ILVEX_ONLY=" + joined(scripted)};
    if (mode == "offline") {
      auto pkg = source(app);
      if (!pkg) return pkg.error();
      env.push_back("ILVEX_SRC=" + pkg.value().folder);
      cleanup.emplace(std::move(pkg.value().cleanup));
    }
    if (auto err = runScript(app, "mac.sh", mode == "online", env, ScriptKind::Installer, bases))
      return err;
  }
  for (const Component* c : native) {
    if (auto err = componentError(c->ID, c->Install(app))) return err;
  }
  return std::nullopt;
}

MaybeError uninstallJob(App& app, const std::vector<Component>& table, const SiteBases& bases) {
  // Always online: a newer uninstaller on the site knows what newer installers left behind.
  if (auto err = runScript(app, "mac-uninstall.sh", true, {}, ScriptKind::Uninstaller, bases))
    return err;
  for (const auto& c : table) {
    if (!c.Uninstall) continue;
    if (auto err = componentError(c.ID, c.Uninstall(app))) return err;
  }
  return std::nullopt;
}

MaybeError install(const std::shared_ptr<App>& app, const std::string& mode,
                   const std::vector<std::string>& ids, const SiteBases& bases) {
  std::set<std::string> chosen(ids.begin(), ids.end());
  App* a = app.get();
  return app->start([a, mode, chosen = std::move(chosen),
                     bases] { return installJob(*a, components(), mode, chosen, bases); },
                    JobKind{mode, ids});
}

MaybeError uninstall(const std::shared_ptr<App>& app, const SiteBases& bases) {
  App* a = app.get();
  return app->start([a, bases] { return uninstallJob(*a, components(), bases); },
                    JobKind{"uninstall", {}});
}

}  // namespace ilvex
