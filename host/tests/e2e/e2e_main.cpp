// vesko-map with the end-to-end test page as its start page and one more
// command, e2e_report, which stores the page's report in the file named by
// VESKO_E2E_REPORT and closes the window. Built only with the tests.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "app.hpp"

int main() {
  using namespace vesko::host;
  using namespace vesko::host::platform;
  AppOptions options;
  options.start_page = "e2e/e2e.html";
  options.console_to_stdout = true;
  options.extra_commands.push_back({"e2e_report", [](const RequestBody& body, Engine& engine) {
                                      const char* path = std::getenv("VESKO_E2E_REPORT");
                                      if (!path) return CommandResult::failure("VESKO_E2E_REPORT is not set");
                                      std::ofstream out(path, std::ios::binary | std::ios::trunc);
                                      out << body.data;
                                      out.close();
                                      if (!out) return CommandResult::failure("the report could not be written");
                                      engine.close_window();
                                      return CommandResult::json("null");
                                    }});
  auto engine = make_engine();
  return run_app(*engine, embedded_pages(), options, std::cerr);
}
