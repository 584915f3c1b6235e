// The window on Linux: a GTK 3 window with a WebKitGTK 4.1 web view (2.40 or later).
//
// Everything about the page bridge is shared with the macOS window (view_bridge.h); this file
// supplies what WebKitGTK itself does. Page calls arrive at the message handler "ilvex",
// registered with reply as WKWebView's is: each call's promise is answered through its
// WebKitScriptMessageReply. The web view shows only the program's page, and loads it again
// when its web process died.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <thread>

#include "page_policy.h"
#include "view_bridge.h"

namespace ilvex {

namespace {

class GtkView final : public BridgedView {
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
    g_signal_connect(ucm_,
                     (std::string("script-message-with-reply-received::") + kCallHandler).c_str(),
                     G_CALLBACK(&GtkView::onCall), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, kCallHandler,
                                                                           nullptr);
    installBridge();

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
    g_signal_connect(
        web_, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
          // Only the program itself ends the process on purpose, and it does not.
          if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
            static_cast<GtkView*>(self)->pageProcessGone();
          }
        }),
        this);
    g_signal_connect(web_, "context-menu", G_CALLBACK(&GtkView::onContextMenu), nullptr);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_));
    gtk_widget_show_all(window_);
  }

  ~GtkView() override {
    // Only the UI thread may touch GTK; a record released on another thread leaves it be.
    if (std::this_thread::get_id() == uiThread_) Destroy();
  }

  void Destroy() override {
    endCalls();
    if (window_) gtk_widget_destroy(window_);  // clears window_ and web_ through windowGone
    if (ucm_) {
      g_signal_handlers_disconnect_by_data(ucm_, this);
      g_object_unref(ucm_);
      ucm_ = nullptr;
    }
    if (context_) {
      g_object_unref(context_);
      context_ = nullptr;
    }
  }

  void Run() override {
    if (!stopRequested_ && window_) {
      running_ = true;
      gtk_main();
      running_ = false;
    }
    endCalls();
  }

  void RunWhile(std::function<void()> wait) override {
    endCalls();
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

  void Terminate() override {
    stopRequested_ = true;
    endCalls();
    if (running_) gtk_main_quit();
  }

 protected:
  void addStartScript(const std::string& js) override {
    if (!ucm_) return;
    WebKitUserScript* s =
        webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm_, s);
    webkit_user_script_unref(s);
  }

  void evaluate(const std::string& js, std::function<void(bool)> done) override {
    if (!web_) return;
    auto* heap = done ? new std::function<void(bool)>(std::move(done)) : nullptr;
    webkit_web_view_evaluate_javascript(web_, js.data(), static_cast<gssize>(js.size()), nullptr,
                                        nullptr, nullptr, heap ? &GtkView::onEvaluated : nullptr,
                                        heap);
  }

  void runOnUi(std::function<void()> fn) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer f) -> gboolean {
          (*static_cast<std::function<void()>*>(f))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        +[](gpointer f) { delete static_cast<std::function<void()>*>(f); });
  }

  void loadHtml(const std::string& html) override {
    if (web_) webkit_web_view_load_html(web_, html.c_str(), nullptr);
  }

  bool hasPage() const override { return web_ != nullptr && !stopRequested_; }

 private:
  static void onEvaluated(GObject* web, GAsyncResult* res, gpointer data) {
    std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web), res, &error);
    if (value) g_object_unref(value);
    const bool failed = error && error->domain == WEBKIT_JAVASCRIPT_ERROR &&
                        error->code == WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED;
    if (error) g_error_free(error);
    (*done)(failed);
  }

  // A page call; answered through its reply, exactly once, before this returns.
  static gboolean onCall(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer self) {
    auto* v = static_cast<GtkView*>(self);
    std::string text;
    if (jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      text = s;
      g_free(s);
    }
    const char* uri = v->web_ ? webkit_web_view_get_uri(v->web_) : nullptr;
    JSCContext* context = jsc_value_get_context(value);
    // WebKitGTK does not say which frame a message comes from; the bridge script is put into
    // the top frame only, and only it has the secret (see callAllowed).
    v->receiveCall(text, CallOrigin{.mainFrame = true, .address = uri ? uri : ""},
                   [reply, context](const std::string& answer) {
                     JSCValue* a = jsc_value_new_string(context, answer.c_str());
                     webkit_script_message_reply_return_value(reply, a);
                     g_object_unref(a);
                   });
    return TRUE;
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
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {     // a new window
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const Navigation n{.mainFrame = true,
                       .reload = webkit_navigation_action_get_navigation_type(action) ==
                                 WEBKIT_NAVIGATION_TYPE_RELOAD,
                       .address = uri ? uri : ""};
    if (decideNavigation(n) == NavigationDecision::kAllow) {
      webkit_policy_decision_use(d);
    } else {
      webkit_policy_decision_ignore(d);
    }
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

  const std::thread::id uiThread_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  bool running_ = false;
  bool stopRequested_ = false;
};

}  // namespace

std::unique_ptr<View> newView() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkView>();
}

}  // namespace ilvex
