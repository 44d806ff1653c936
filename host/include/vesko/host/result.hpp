#pragma once
// A value or the plain message that says why there is none. Host failures
// are messages the pages show as they are, so no error codes cross this line.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vesko::host {

template <class T>
class Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(std::string message) { return Result(std::in_place_index<1>, std::move(message)); }

  bool ok() const { return state_.index() == 0; }
  const T& value() const { return std::get<0>(state_); }
  const std::string& error() const { return std::get<1>(state_); }

 private:
  template <std::size_t I, class U>
  Result(std::in_place_index_t<I> tag, U&& v) : state_(tag, std::forward<U>(v)) {}
  std::variant<T, std::string> state_;
};

// Success, or the message of a failure.
using Status = std::optional<std::string>;

}  // namespace vesko::host
