// The facts record the page asks for at start, and the interface language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ilvex {

struct Facts {
  std::string Version;
  std::string Built;
  std::string Lang;
  std::string OS;
  bool Offline = false;
  std::int64_t SiteV = 0;
  std::string Autorun;
  // The last job of this run as JSON ({"mode":..,"ids":[..]}), for a page that was loaded
  // again; empty (and left out) before the first job.
  std::string Job;
};

Facts info();
std::string factsJson(const Facts& f);

std::string uiLang();
std::string uiLangOf(const std::vector<std::string>& tags);
// The language tags in a printed list such as `defaults read -g AppleLanguages` gives.
std::vector<std::string> languageTags(const std::string& text);

}  // namespace ilvex
