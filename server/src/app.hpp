#pragma once
// One server process: the listening socket, the checks every api request
// passes before its handler, the handlers and the pages.
#include <httplib.h>

#include <memory>

#include "access_log.hpp"
#include "http.hpp"
#include "mail.hpp"
#include "options.hpp"
#include "pages.hpp"
#include "services.hpp"
#include "store.hpp"

namespace vesko::server {

class App {
 public:
  App(ServerOptions options, AccessLog& log);
  App(const App&) = delete;

  // Binds the listening socket and returns its port; throws when the
  // address cannot be used. Call before forking worker processes.
  int bind();
  // Answers requests until stop(); requests under way finish first.
  void serve(Store& store, Mailer& mailer);
  void stop();
  bool running() const { return server_.is_running(); }

 private:
  httplib::Server::HandlerResponse check_request(const httplib::Request& req, httplib::Response& res);
  void dispatch(const httplib::Request& req, httplib::Response& res);

  ServerOptions options_;
  AccessLog& log_;
  Pages pages_;
  httplib::Server server_;
  Routes routes_;
  std::unique_ptr<Services> services_;
};

// The client address a request is counted under.
std::string client_address(const httplib::Request& req, bool trust_proxy);

}  // namespace vesko::server
