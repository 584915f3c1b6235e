#include "view_bridge.h"

#include <exception>
#include <utility>

#include "embed.h"
#include "json_writer.h"

namespace ilvex {

namespace {

// Posted functions run in turns of at most this long, so that input and page calls are
// handled between turns however much is posted.
constexpr auto kSlice = std::chrono::milliseconds(8);

}  // namespace

std::string bridgeScript(std::string_view secret) {
  std::string js(embedded("bridge.js").value_or(""));
  js += "(" + jsonString(secret) + ");";
  return js;
}

std::string bindingScript(std::string_view name) {
  return "window.__ilvex.bind(" + jsonString(name) + ");";
}

std::string answerText(const Result<std::string>& r) {
  if (r) return "[true," + r.value() + "]";
  return "[false," + jsonString(r.error().text) + "]";
}

BridgedView::BridgedView() : secret_(newSecret()) {}

BridgedView::~BridgedView() { anchor_->view = nullptr; }

void BridgedView::installBridge() { addStartScript(bridgeScript(secret_)); }

MaybeError BridgedView::Bind(const std::string& name, Binding fn) {
  if (!fn) return Error("cannot bind " + name + ": no function");
  const bool rebind = bindings_.count(name) > 0;
  bindings_[name] = std::move(fn);
  if (rebind || !hasPage()) return std::nullopt;
  const std::string script = bindingScript(name);
  addStartScript(script);
  // A page that is loaded already gets the name now; every later load gets it at its start.
  if (loaded_) evaluate(script, nullptr);
  return std::nullopt;
}

void BridgedView::SetHtml(const std::string& html) {
  if (!hasPage()) return;
  loaded_ = true;
  html_ = html;
  policy_.ownLoadStarted();
  loadHtml(html_);
}

void BridgedView::Dispatch(std::function<void()> fn) {
  {
    std::lock_guard lock(qm_);
    if (ended_) return;
    queue_.push_back(std::move(fn));
  }
  wake();
}

void BridgedView::Eval(const std::string& js) {
  if (!hasPage()) return;
  if (batching_) {
    batch_.add(js);
    return;
  }
  evaluate(js, nullptr);
}

// One pending wake drains the whole queue, so posting order is kept.
void BridgedView::wake() {
  {
    std::lock_guard lock(qm_);
    if (woken_ || ended_ || queue_.empty()) return;
    woken_ = true;
  }
  runOnUi([anchor = anchor_] {
    if (anchor->view) anchor->view->drain();
  });
}

// Runs posted functions in posting order until their scripts fill a batch or a turn is over,
// then sends the batch and lets the loop handle input and page calls. While a batch is in the
// page, posted functions wait: they run once the page has taken it.
void BridgedView::drain() {
  {
    std::lock_guard lock(qm_);
    woken_ = false;
  }
  if (inFlight_) return;  // its completion wakes the queue again
  const auto until = std::chrono::steady_clock::now() + kSlice;
  batching_ = true;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(qm_);
      if (queue_.empty() || ended_) break;
      if (batch_.full() || std::chrono::steady_clock::now() >= until) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!hasPage()) {  // the window is gone: the rest never runs
      endCalls();
      break;
    }
    try {
      fn();
    } catch (const std::exception&) {
      // A posted function that fails costs only itself.
    }
  }
  batching_ = false;
  sendBatch();
  if (!inFlight_) wake();
}

void BridgedView::sendBatch() {
  if (batch_.empty() || !hasPage()) return;
  flight_ = batch_.take();
  flightStart_ = std::chrono::steady_clock::now();
  inFlight_ = true;
  const std::uint64_t flight = ++flightNo_;
  evaluate(batchScript(flight_), [anchor = anchor_, flight](bool failed) {
    if (anchor->view) anchor->view->batchDone(flight, failed);
  });
}

// The page has run the batch, or could not parse it: then each piece goes on its own.
void BridgedView::batchDone(std::uint64_t flight, bool failed) {
  if (!inFlight_ || flight != flightNo_) return;  // a batch of a page that is gone
  inFlight_ = false;
  batch_.finished(flight_.size(), std::chrono::steady_clock::now() - flightStart_);
  std::vector<std::string> pieces = std::move(flight_);
  flight_.clear();
  if (failed) {
    for (const auto& p : pieces) evaluate(p, nullptr);
  }
  wake();
}

void BridgedView::receiveCall(std::string_view message, const CallOrigin& origin,
                              const Reply& reply) {
  const auto refuse = [&](const char* why) { reply(answerText(Error(why))); };
  // Once the loop has ended the program is finishing: no page call starts anything.
  if (callsEnded_ || !hasPage()) return refuse("the program is closing");
  const std::optional<PageCall> call = readPageCall(message);
  if (!call) return refuse("malformed page call");
  if (!callAllowed(*call, secret_, origin)) return refuse("not the program's page");
  auto found = bindings_.find(call->name);
  if (found == bindings_.end()) return refuse("unknown page function");
  // A copy: the function may bind names itself, which could move the map's entry.
  Binding fn = found->second;
  Result<std::string> result = Error("");
  // No exception may unwind through the web view's frames.
  try {
    result = fn(call->args);
  } catch (const std::exception& e) {
    result = Error(e.what());
  } catch (...) {
    result = Error("internal error");
  }
  reply(answerText(result));
}

NavigationDecision BridgedView::decideNavigation(const Navigation& n) {
  const NavigationDecision d = policy_.decide(n);
  // Started once the web view is done with this decision.
  if (d == NavigationDecision::kLoadOwnPage) loadOwnPageLater();
  return d;
}

void BridgedView::pageProcessGone() {
  // A batch that was in the dead page never completes: the queue goes on with the new page.
  inFlight_ = false;
  flight_.clear();
  loadOwnPageLater();
  wake();
}

void BridgedView::loadOwnPageLater() {
  runOnUi([anchor = anchor_] {
    BridgedView* v = anchor->view;
    if (v && !v->callsEnded_ && v->loaded_) v->SetHtml(std::string(v->html_));
  });
}

void BridgedView::endCalls() {
  callsEnded_ = true;
  std::lock_guard lock(qm_);
  ended_ = true;
  queue_.clear();
}

}  // namespace ilvex
