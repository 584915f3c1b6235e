// The interface language from the user's preferred languages, most preferred first.
#include <algorithm>
#include <cctype>
#include <regex>

#include "facts.h"
#include "platform.h"

namespace ilvex {

namespace {

const std::regex& tagPattern() {
  static const std::regex re("[A-Za-z]{2,3}(?:[-_][A-Za-z0-9]+)*");
  return re;
}

}  // namespace

std::string uiLangOf(const std::vector<std::string>& tags) {
  for (std::string tag : tags) {
    std::replace(tag.begin(), tag.end(), '_', '-');
    std::transform(tag.begin(), tag.end(), tag.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string first = tag.substr(0, tag.find('-'));
    if (first.size() != 2) continue;
    if (first == "ru" || first == "tg" || first == "kk" || first == "ky") return "ru";
    if (first == "uz") return tag.find("cyrl") != std::string::npos ? "uz" : "uz_latn";
    if (first == "ar") return "ar";
    if (first == "en") return "en";
  }
  return "en";
}

std::vector<std::string> languageTags(const std::string& text) {
  std::vector<std::string> tags;
  for (std::sregex_iterator it(text.begin(), text.end(), tagPattern()), end; it != end; ++it) {
    tags.push_back(it->str());
  }
  return tags;
}

std::string uiLang() { return uiLangOf(languageTags(preferredLanguagesText())); }

}  // namespace ilvex
