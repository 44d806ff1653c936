// vesko-map: the desktop program.
#include <iostream>

#include "app.hpp"

int main() {
  using namespace vesko::host::platform;
  auto engine = make_engine();
  // Default options: start page index.html, the default factory candidates, no extra commands.
  return run_app(*engine, embedded_pages(), AppOptions{}, std::cerr);
}
