#include "facts.h"

#include "env.h"
#include "json_writer.h"
#include "payload.h"
#include "product_config.h"
#include "site.h"

namespace ilvex {

Facts info() {
  Facts f;
  f.Lang = envOr("ILVEX_LANG");
  if (f.Lang.empty()) f.Lang = uiLang();
  f.Offline = carriesPayload() || !payloadDir().empty();
  f.SiteV = embeddedSiteV();
  f.Autorun = envOr("ILVEX_AUTORUN");
  f.Version = std::string(product::version);
  f.Built = std::string(product::built);
  f.OS = "mac";
  return f;
}

std::string factsJson(const Facts& f) {
  JsonObject o;
  o.add("version", f.Version)
      .add("built", f.Built)
      .add("lang", f.Lang)
      .add("os", f.OS)
      .add("offline", f.Offline)
      .add("siteV", f.SiteV)
      .add("autorun", f.Autorun);
  if (!f.Job.empty()) o.addJson("job", f.Job);
  return o.str();
}

}  // namespace ilvex
