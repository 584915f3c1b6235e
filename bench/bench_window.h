// The program's window as the window benchmarks open it.
#pragma once

#include <cstdio>
#include <memory>

#include "app.h"
#include "bindings.h"
#include "view.h"

namespace bench {

// openWindow(NAME, BACKLOG): the program's state with its window and every native function bound,
// as the program opens them; null, after saying so under NAME, when there is no display.
inline std::shared_ptr<ilvex::App> openWindow(const char* name,
                                              std::size_t backlog = ilvex::App::kEventBacklog) {
  auto app = ilvex::App::create(false, backlog);
  std::shared_ptr<ilvex::View> view = ilvex::newView();
  if (!view) {
    std::fprintf(stderr, "%s: no display\n", name);
    return nullptr;
  }
  app->w = view;
  ilvex::bindAll(app);
  return app;
}

}  // namespace bench
