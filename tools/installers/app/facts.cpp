#include "facts.h"

#include "json_writer.h"
#include "product_config.h"
#include "site.h"

namespace ilvex {

Facts info() {
  Facts f;
  f.Version = std::string(product::version);
  f.Built = std::string(product::built);
  f.Lang = uiLang();
  f.OS = "mac";
  f.SiteV = embeddedSiteV();
  return f;
}

std::string factsJson(const Facts& f) {
  return JsonObject()
      .add("version", f.Version)
      .add("built", f.Built)
      .add("lang", f.Lang)
      .add("os", f.OS)
      .add("offline", f.Offline)
      .add("siteV", f.SiteV)
      .add("autorun", f.Autorun)
      .str();
}

std::string uiLang() { return "en"; }
std::string uiLangOf(const std::vector<std::string>&) { return "en"; }

}  // namespace ilvex
