#include "bindings.h"

#include "app.h"
#include "binding.h"
#include "components.h"
#include "facts.h"
#include "platform.h"
#include "site.h"

namespace ilvex {

void bindAll(const std::shared_ptr<App>& app) {
  View& w = *app->w;
  // The window holds the bindings and the record holds the window: the bindings hold the
  // record weakly so that the two do not keep each other alive.
  const std::weak_ptr<App> weak = app;
  const auto withApp = [weak](auto op) {
    return [weak, op]<class... A>(A&&... args) -> MaybeError {
      auto app = weak.lock();
      if (!app) return std::nullopt;
      return op(app, std::forward<A>(args)...);
    };
  };

  // A page that asks while a job of this run is known was loaded again (its web process died):
  // it learns the job and gets the job's events once more, after this answer.
  w.Bind("ilvexInfo", bindTyped<>([weak] {
           Facts f = info();
           auto app = weak.lock();
           if (app) f.Job = app->jobJson();
           std::string json = factsJson(f);
           if (app && !f.Job.empty()) app->replayJob();
           return Result<std::string>(json);
         }));
  w.Bind("ilvexDetect", bindTyped<>([] { return Result<std::string>(detectJson(detect())); }));
  w.Bind("ilvexInstall",
         bindTyped<std::string, std::vector<std::string>>(
             withApp([](const std::shared_ptr<App>& a, const std::string& mode,
                        const std::vector<std::string>& ids) { return install(a, mode, ids); })));
  w.Bind("ilvexUninstall",
         bindTyped<>(withApp([](const std::shared_ptr<App>& a) { return uninstall(a); })));
  w.Bind("ilvexCheckSite", bindTyped<>(withApp([](const std::shared_ptr<App>& a) {
           checkSite(a);
           return MaybeError{};
         })));
  w.Bind("ilvexOpen",
         bindTyped<std::string>([](const std::string& address) { return openURL(address); }));
  w.Bind("ilvexQuit", bindTyped<>(withApp([](const std::shared_ptr<App>& a) {
           a->w->Terminate();
           return MaybeError{};
         })));
}

}  // namespace ilvex
