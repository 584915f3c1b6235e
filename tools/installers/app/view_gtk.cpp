// The window on Linux: a GTK 3 window with a WebKitGTK 4.1 web view.
//
// Page calls travel as script messages ("ilvex" handler) carrying {secret, id, name, args} (see
// page_policy.h); the answer comes back by evaluating window.__ilvex.settle(id, ok, text) in the
// page. The web view shows only the program's page: a navigation policy refuses every other. Every text put into
// a script passes jsonString, which makes it a safe string literal.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "eval_batch.h"
#include "json_writer.h"
#include "page_policy.h"
#include "view.h"

namespace ilvex {

namespace {

constexpr const char* kHandler = "ilvex";
constexpr auto kSlice = std::chrono::milliseconds(8);

// Present before the page's own script on every load: the promise table and the call path.
// Calls carry the view's secret, which only this script (in the top frame) knows. The built-ins
// it uses are taken when it is put in, before any script of the page runs: a page that later
// replaces JSON.stringify, Promise or the channel's postMessage never sees a call's secret. The
// message is put together as text, so no toJSON of the page is asked either.
constexpr const char* kBridgeScript = R"js((function (secret) {
  if (window.__ilvex) return;
  var stringify = JSON.stringify, parse = JSON.parse, Text = String, P = Promise;
  var bind = Function.prototype.bind, invoke = Function.prototype.call;
  var slice = bind.call(invoke, Array.prototype.slice);
  var channel = window.webkit.messageHandlers.ilvex;
  var post = bind.call(channel.postMessage, channel);
  var pending = Object.create(null), last = 0;
  Object.defineProperty(window, '__ilvex', { value: Object.freeze({
    call: function (name, args) {
      return new P(function (resolve, reject) {
        var id = ++last, message;
        try {
          message = '{"secret":"' + secret + '","id":' + id + ',"name":' + stringify(Text(name)) +
                    ',"args":' + stringify(stringify(slice(args))) + '}';
        } catch (e) { reject(Text(e)); return; }
        pending[id] = { resolve: resolve, reject: reject };
        post(message);
      });
    },
    settle: function (id, ok, text) {
      var p = pending[id];
      if (!p) return;
      delete pending[id];
      if (!ok) { p.reject(text); return; }
      var value;
      try { value = parse(text); } catch (e) { p.reject(Text(e)); return; }
      p.resolve(value);
    }
  }) });
}))js";

std::string bridgeScript(const std::string& secret) {
  return std::string(kBridgeScript) + "(" + jsonString(secret) + ");";
}

std::string bindingScript(const std::string& name) {
  const std::string n = jsonString(name);
  return "window[" + n + "] = function () { return window.__ilvex.call(" + n + ", arguments); };";
}

void addUserScript(WebKitUserContentManager* ucm, const std::string& source) {
  WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, s);
  webkit_user_script_unref(s);
}

class GtkView;
struct Alive {
  GtkView* view;
};

class GtkView : public View {
 public:
  GtkView() : uiThread_(std::this_thread::get_id()) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Ilvex");
    gtk_window_set_default_size(GTK_WINDOW(window_), 560, 720);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<GtkView*>(self)->windowGone();
                     }),
                     this);

    ucm_ = webkit_user_content_manager_new();
    g_signal_connect(ucm_, "script-message-received::ilvex",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r,
                                    gpointer self) { static_cast<GtkView*>(self)->onMessage(r); }),
                     this);
    webkit_user_content_manager_register_script_message_handler(ucm_, kHandler);
    addUserScript(ucm_, bridgeScript(secret_));

    // The program stores nothing of its own between runs: an ephemeral context keeps the web
    // view's caches, local storage and HSTS list in memory instead of the user's home folder.
    context_ = webkit_web_context_new_ephemeral();
    web_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                        "user-content-manager", ucm_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(web_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The page is a plain document; drawing it without the GPU also works on displays that
    // have no GL (Xvfb, remote sessions), where accelerated compositing leaves it blank.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(web_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                    WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                       return static_cast<GtkView*>(self)->decidePolicy(d, type);
                     }),
                     this);
    g_signal_connect(web_, "context-menu", G_CALLBACK(&GtkView::onContextMenu), nullptr);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_));
    gtk_widget_show_all(window_);
  }

  ~GtkView() override {
    alive_->view = nullptr;
    // Only the UI thread may touch GTK; a record released on another thread leaves it be.
    if (std::this_thread::get_id() == uiThread_) Destroy();
  }

  MaybeError Bind(const std::string& name, Binding fn) override {
    const bool rebind = bindings_.count(name) > 0;
    bindings_[name] = std::move(fn);
    if (rebind || !ucm_) return std::nullopt;
    const std::string script = bindingScript(name);
    addUserScript(ucm_, script);
    if (loaded_) Eval(script);  // the page already running gets the name as well
    return std::nullopt;
  }

  void Destroy() override {
    alive_->view = nullptr;
    stopDispatch();
    if (window_) gtk_widget_destroy(window_);  // clears window_ and web_ through windowGone
    if (ucm_) {
      g_object_unref(ucm_);
      ucm_ = nullptr;
    }
    if (context_) {
      g_object_unref(context_);
      context_ = nullptr;
    }
  }

  void Dispatch(std::function<void()> fn) override {
    std::lock_guard lock(qm_);
    if (ended_) return;
    queue_.push_back(std::move(fn));
    // One idle source drains the whole queue, so posting order is kept.
    if (!idle_) idle_ = g_idle_add(&GtkView::onIdle, this);
  }

  void Eval(const std::string& js) override {
    if (!web_) return;
    if (batching_) {
      batch_.add(js);
      return;
    }
    evaluate(js, nullptr);
  }

  void Run() override {
    if (!stopRequested_ && window_) {
      running_ = true;
      gtk_main();
      running_ = false;
    }
    stopDispatch();
  }

  void RunWhile(std::function<void()> wait) override {
    stopDispatch();
    // A loop of its own, which only the end of `wait` quits: closing a window that is still
    // open does not end it (windowGone quits gtk_main only).
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread waiter([&wait, loop] {
      wait();
      // A source of the loop's context, so the quit happens inside g_main_loop_run even when
      // `wait` returns at once (g_main_context_invoke could run it here, before the loop runs).
      g_idle_add(
          +[](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop);
    });
    g_main_loop_run(loop);
    waiter.join();
    g_main_loop_unref(loop);
  }

  void SetHtml(const std::string& html) override {
    if (!web_) return;
    loaded_ = true;
    html_ = html;
    policy_.ownLoadStarted();
    webkit_web_view_load_html(web_, html_.c_str(), nullptr);
  }

  void Terminate() override {
    stopRequested_ = true;
    if (running_) gtk_main_quit();
  }

 private:
  // Runs posted functions in posting order until their scripts fill a batch or a few
  // milliseconds have passed, then sends the batch and lets the loop handle input and page calls.
  // While a batch is in the page, posted functions wait: they run once the page has taken it.
  static gboolean onIdle(gpointer self) {
    auto* v = static_cast<GtkView*>(self);
    if (v->inFlight_) return v->idleEnds();
    const auto until = std::chrono::steady_clock::now() + kSlice;
    v->batching_ = true;
    bool more = false;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(v->qm_);
        if (v->queue_.empty() || v->ended_) break;
        if (v->batch_.full() || std::chrono::steady_clock::now() >= until) {
          more = true;
          break;
        }
        fn = std::move(v->queue_.front());
        v->queue_.pop_front();
      }
      if (v->stopRequested_ || !v->window_) break;  // the loop is ending: the rest never runs
      fn();
    }
    v->batching_ = false;
    v->sendBatch();
    // With a batch in the page, its completion brings the source back.
    if (more && !v->inFlight_) return G_SOURCE_CONTINUE;
    return v->idleEnds();
  }

  gboolean idleEnds() {
    std::lock_guard lock(qm_);
    idle_ = 0;
    return G_SOURCE_REMOVE;
  }

  void sendBatch() {
    if (batch_.empty() || !web_) return;
    flight_ = batch_.take();
    flightStart_ = std::chrono::steady_clock::now();
    inFlight_ = true;
    evaluate(batchScript(flight_), new std::shared_ptr<Alive>(alive_));
  }

  // The page has run the batch (or failed to parse it).
  void batchDone(bool syntaxError) {
    inFlight_ = false;
    batch_.finished(flight_.size(), std::chrono::steady_clock::now() - flightStart_);
    std::vector<std::string> pieces = std::move(flight_);
    flight_.clear();
    if (syntaxError) {
      for (const auto& p : pieces) evaluate(p, nullptr);
    }
    std::lock_guard lock(qm_);
    if (!ended_ && !queue_.empty() && !idle_) idle_ = g_idle_add(&GtkView::onIdle, this);
  }

  // token: when given, batchDone follows the evaluation (if the view is still there).
  void evaluate(const std::string& js, std::shared_ptr<Alive>* token) {
    if (!web_) {
      delete token;
      return;
    }
    webkit_web_view_evaluate_javascript(
        web_, js.data(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
        token ? &GtkView::onEvaluated : nullptr, token);
  }

  static void onEvaluated(GObject* web, GAsyncResult* res, gpointer data) {
    std::unique_ptr<std::shared_ptr<Alive>> token(static_cast<std::shared_ptr<Alive>*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web), res, &error);
    if (value) g_object_unref(value);
    const bool syntaxError = error && error->domain == WEBKIT_JAVASCRIPT_ERROR &&
                             error->code == WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED;
    if (error) g_error_free(error);
    if (GtkView* v = (*token)->view) v->batchDone(syntaxError);
  }

  void stopDispatch() {
    callsEnded_ = true;
    std::lock_guard lock(qm_);
    ended_ = true;
    queue_.clear();
    if (idle_) {
      g_source_remove(idle_);
      idle_ = 0;
    }
  }

  void windowGone() {
    window_ = nullptr;
    web_ = nullptr;
    stopRequested_ = true;
    if (running_) gtk_main_quit();
  }

  // Only the program's own page is shown (see page_policy.h). WebKitGTK does not say which
  // frame a navigation is for; the page has no frames, so each counts as the main frame's.
  gboolean decidePolicy(WebKitPolicyDecision* d, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // its navigation was allowed
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {  // a new window
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const Navigation n{
        .mainFrame = true,
        .reload = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD,
        .address = uri ? uri : ""};
    switch (policy_.decide(n)) {
      case NavigationDecision::kAllow:
        webkit_policy_decision_use(d);
        return TRUE;
      case NavigationDecision::kLoadOwnPage:
        webkit_policy_decision_ignore(d);
        SetHtml(html_);
        return TRUE;
      case NavigationDecision::kRefuse:
        break;
    }
    webkit_policy_decision_ignore(d);
    return TRUE;
  }

  // WebKit's menu offers Copy where there is a selection; the page's menu keeps that and adds
  // Select All, and drops everything else.
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                WebKitHitTestResult*, gpointer) {
    bool canCopy = false;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      if (webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_COPY) {
        canCopy = true;
      }
    }
    webkit_context_menu_remove_all(menu);
    for (MenuItem item : pageMenu(canCopy)) {
      webkit_context_menu_append(
          menu, webkit_context_menu_item_new_from_stock_action(
                    item == MenuItem::kCopy ? WEBKIT_CONTEXT_MENU_ACTION_COPY
                                            : WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL));
    }
    return FALSE;
  }

  void onMessage(WebKitJavascriptResult* r) {
    // Once the loop has ended the program is finishing: no page call starts anything.
    if (callsEnded_ || !web_) return;
    JSCValue* value = webkit_javascript_result_get_js_value(r);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::optional<PageCall> call = readPageCall(text);
    g_free(text);
    if (!call) return;
    const char* uri = webkit_web_view_get_uri(web_);
    // The top frame alone has the secret; see callAllowed.
    if (!callAllowed(*call, secret_, CallOrigin{.mainFrame = true, .address = uri ? uri : ""})) {
      return;
    }
    auto it = bindings_.find(call->name);
    if (it == bindings_.end()) return;  // a name that is not bound is never answered
    Binding fn = it->second;  // the binding may rebind its own name while it runs
    Result<std::string> result = Error("");
    try {
      result = fn(call->args);
    } catch (const std::exception& e) {
      result = Error(e.what());
    }
    Eval("window.__ilvex.settle(" + std::to_string(call->id) + "," +
         (result ? "true" : "false") + "," +
         jsonString(result ? result.value() : result.error().text) + ")");
  }

  const std::thread::id uiThread_;
  const std::string secret_ = newSecret();
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, Binding> bindings_;
  NavigationPolicy policy_;
  std::string html_;  // the program's page, loaded again on a reload
  bool loaded_ = false;
  bool callsEnded_ = false;
  bool running_ = false;
  // Scripts of posted functions on their way to the page (see eval_batch.h).
  bool batching_ = false;
  EvalBatch batch_;
  std::vector<std::string> flight_;  // the batch the page is running
  std::chrono::steady_clock::time_point flightStart_;
  bool inFlight_ = false;
  // Evaluation callbacks may come after the view is gone; they find it through this.
  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>(Alive{this});
  bool stopRequested_ = false;

  std::mutex qm_;  // guards the posting state below; Dispatch comes from any thread
  std::deque<std::function<void()>> queue_;
  guint idle_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<View> newView() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkView>();
}

}  // namespace ilvex
