#pragma once
// A refusal with its HTTP status and the message the pages show as it is.
#include <stdexcept>
#include <string>

namespace vesko::server {

class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string message) : std::runtime_error(std::move(message)), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace vesko::server
