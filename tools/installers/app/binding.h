// Typed page functions: a native function of string and string-list parameters becomes a
// View::Binding that decodes the call's JSON argument array by the page's argument rules.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.h"
#include "view.h"

namespace ilvex {

inline constexpr const char* kArgumentsMismatch = "function arguments mismatch";

// The text a function's outcome resolves the page's promise with.
inline Result<std::string> bindingResult(Result<std::string> r) { return r; }
inline Result<std::string> bindingResult(const MaybeError& e) {
  if (e) return *e;
  return std::string("null");
}

namespace detail {

template <class T>
inline constexpr bool kParameterType =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>;

// One argument: null is the empty value, any other JSON type must match the parameter.
template <class T>
T decodeArgument(const nlohmann::json& j) {
  if (j.is_null()) return T{};
  return j.get<T>();
}

template <class... Args, std::size_t... I>
std::tuple<Args...> decodeArguments(const nlohmann::json& arr, std::index_sequence<I...>) {
  return std::tuple<Args...>{decodeArgument<Args>(arr[I])...};
}

}  // namespace detail

// Decodes a call's argument array into the parameters' types. Errors: "function arguments
// mismatch" for a wrong count (or no array); the JSON reader's own text for a wrong type.
template <class... Args>
Result<std::tuple<Args...>> decodeArgs(const std::string& argsJson) {
  static_assert((detail::kParameterType<Args> && ...),
                "page function parameters are strings or lists of strings");
  nlohmann::json arr;
  try {
    arr = nlohmann::json::parse(argsJson);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  if (!arr.is_array() || arr.size() != sizeof...(Args)) return Error(kArgumentsMismatch);
  try {
    return detail::decodeArguments<Args...>(arr, std::index_sequence_for<Args...>{});
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
}

// fn takes Args... and returns Result<std::string> (JSON text) or MaybeError (null on success).
template <class... Args, class Fn>
View::Binding bindTyped(Fn fn) {
  return [fn = std::move(fn)](const std::string& argsJson) -> Result<std::string> {
    auto args = decodeArgs<Args...>(argsJson);
    if (!args) return args.error();
    return bindingResult(std::apply(fn, std::move(args.value())));
  };
}

}  // namespace ilvex
