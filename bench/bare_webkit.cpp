// The yardstick for the program's start-up: a bare GTK window with a WebKitGTK view that loads
// the same HTML, answers the page's first call through one script message handler, and quits
// when the page asks. Nothing of the program is in it but the icon substitution.
//   bare_webkit PAGE.html ICON.png
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "page.h"

namespace {

// The page's seven names, each answered with null except the facts, which get a small record.
constexpr const char* kShim = R"js(
(function () {
  var pending = {}, last = 0;
  window.__bare = function (id, value) { var r = pending[id]; delete pending[id]; if (r) r(value); };
  ['ilvexInfo', 'ilvexDetect', 'ilvexInstall', 'ilvexUninstall', 'ilvexCheckSite', 'ilvexOpen',
   'ilvexQuit'].forEach(function (name) {
    window[name] = function () {
      return new Promise(function (resolve) {
        var id = ++last;
        pending[id] = resolve;
        window.webkit.messageHandlers.bare.postMessage(name + ' ' + id);
      });
    };
  });
})();
)js";

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer webView) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  std::string msg(text);
  g_free(text);
  const std::string name = msg.substr(0, msg.find(' '));
  const std::string id = msg.substr(msg.find(' ') + 1);
  if (name == "ilvexQuit") {
    gtk_main_quit();
    return;
  }
  const std::string value =
      name == "ilvexInfo"
          ? R"({"version":"3.8","built":"2026-10-10","lang":"en","os":"mac","offline":false,"siteV":32,"autorun":""})"
          : "null";
  const std::string js = "window.__bare(" + id + "," + value + ")";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(webView), js.data(),
                                      static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bare_webkit PAGE.html ICON.png\n", stderr);
    return 2;
  }
  const std::string html = ilvex::pageWithIcon(readFile(argv[1]), readFile(argv[2]));
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Ilvex");
  gtk_window_set_default_size(GTK_WINDOW(window), 560, 720);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* shim =
      webkit_user_script_new(kShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, shim);
  webkit_user_script_unref(shim);
  GtkWidget* web = webkit_web_view_new_with_user_content_manager(ucm);
  // The same drawing policy as the program, so that only the program's own work differs.
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(web)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(ucm, "script-message-received::bare", G_CALLBACK(onMessage), web);
  webkit_user_content_manager_register_script_message_handler(ucm, "bare");
  gtk_container_add(GTK_CONTAINER(window), web);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(web), html.c_str(), nullptr);
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(ucm);
  return 0;
}
