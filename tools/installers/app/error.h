// Failures travel as values. An Error's text is what the user finally sees (the "end" event's
// error or a promise rejection); a component's failure keeps the component's own error as cause.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ilvex {

struct Error {
  std::string text;
  std::shared_ptr<const Error> cause;  // the error this one wraps, if any

  explicit Error(std::string t) : text(std::move(t)) {}
  Error(std::string t, Error wrapped)
      : text(std::move(t)), cause(std::make_shared<const Error>(std::move(wrapped))) {}
};

// No value means success.
using MaybeError = std::optional<Error>;

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit on purpose, like a return value
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace ilvex
