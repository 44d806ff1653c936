#pragma once
// What the api handlers share, and where each group of routes is added.
#include <string>

#include "access_log.hpp"
#include "config_reader.hpp"
#include "http.hpp"
#include "mail.hpp"
#include "options.hpp"
#include "rate_limits.hpp"
#include "store.hpp"

namespace vesko::server {

struct Services {
  Services(Store& s, const ServerOptions& o, Mailer& m, AccessLog& l);

  Store& store;
  const ServerOptions& options;
  Mailer& mailer;
  AccessLog& log;
  ConfigReader reader;
  // Verified against when an e-mail has no account, so a wrong address
  // costs as much time as a wrong password.
  std::string decoy_hash;
  StaleCounterPurge counter_purge;
};

void add_config_routes(Routes& routes, Services& s);    // config.php, upload.php
void add_save_routes(Routes& routes, Services& s);      // saves.php, email_save.php
void add_account_routes(Routes& routes, Services& s);   // me, login, logout, users, password

}  // namespace vesko::server
