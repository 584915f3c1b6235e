// The one GET of the site access, over libcurl. Every hop must be https with a verified
// certificate: a script is only ever run when it came from a site base over such connections.
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "env.h"
#include "http_status.h"
#include "product_config.h"
#include "site.h"

namespace ilvex {

namespace {

struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  std::string reason;  // the reason phrase of the latest status line
  std::size_t cap = kBodyLimit;
  bool capped = false;
  bool notOk = false;
};

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long statusCode(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// Keeps the reason phrase of each status line; a redirect's answer is replaced by the next.
std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.substr(0, 5) == "HTTP/") {
    t->reason.clear();
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 != std::string_view::npos) {
      std::string_view r = line.substr(sp2 + 1);
      while (!r.empty() && (r.back() == '\r' || r.back() == '\n')) r.remove_suffix(1);
      t->reason = std::string(r);
    }
  }
  return size * n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (statusCode(t->curl) != 200) {
    t->notOk = true;  // the body of an error answer is not read
    return 0;
  }
  std::size_t len = size * n;
  std::size_t room = t->cap - t->body.size();
  if (len >= room) {
    t->body.append(data, room);
    t->capped = true;
    return 0;  // stops the transfer; the cut body is the result
  }
  t->body.append(data, len);
  return len;
}

// Every hop over https only, so that a redirect to plain http is refused. The text options
// came with libcurl 7.85; an older library (as on older macOS) knows only the bit masks.
bool httpsOnly(CURL* c) {
  if (curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK) {
    return true;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return curl_easy_setopt(c, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS)) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS)) ==
             CURLE_OK;
#pragma GCC diagnostic pop
}

}  // namespace

Result<std::string> get(const std::string& address, std::chrono::seconds limit, std::size_t cap) {
  globalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error(address + ": cannot make an HTTP client");
  Transfer t;
  t.curl = curl.get();
  t.cap = cap;
  char errbuf[CURL_ERROR_SIZE] = {};
  const std::string agent = "ilvex-setup/" + std::string(product::version);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count() * 1000));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  if (!httpsOnly(c)) return Error(address + ": this HTTP client cannot be limited to https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // The variables that name a CA bundle replace the platform's store, as they do for curl.
  for (const char* var : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
    std::string bundle = envOr(var);
    if (!bundle.empty()) {
      curl_easy_setopt(c, CURLOPT_CAINFO, bundle.c_str());
      break;
    }
  }

  CURLcode rc = curl_easy_perform(c);
  long code = statusCode(c);
  if (t.notOk || (rc == CURLE_OK && code != 200)) {
    std::string reason = t.reason.empty() ? std::string(statusText(code)) : t.reason;
    return Error(address + ": " + std::to_string(code) + " " + reason);
  }
  if (rc == CURLE_WRITE_ERROR && t.capped) return std::move(t.body);
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    return Error(address + ": " + detail);
  }
  return std::move(t.body);
}

}  // namespace ilvex
