#pragma once
// The result of a command body: a JSON value, or a rejection text for the page.
#include <string>
#include <utility>
#include <variant>

#include "app/json.h"

namespace lumaret {

class Outcome {
 public:
  static Outcome ok(Json value = nullptr) { return Outcome(std::move(value)); }
  static Outcome fail(std::string text) { return Outcome(Rejection{std::move(text)}); }

  bool is_ok() const { return std::holds_alternative<Json>(v_); }
  const Json& value() const { return std::get<Json>(v_); }
  const std::string& error() const { return std::get<Rejection>(v_).text; }

 private:
  struct Rejection {
    std::string text;
  };
  explicit Outcome(Json v) : v_(std::move(v)) {}
  explicit Outcome(Rejection r) : v_(std::move(r)) {}
  std::variant<Json, Rejection> v_;
};

}  // namespace lumaret
