#pragma once
// The result of a command body: a JSON value, or a rejection text for the page.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/json.h"

namespace lumaret {

class Outcome {
 public:
  static Outcome ok(Json value = nullptr) { return Outcome(std::move(value)); }
  // For answers whose key order is part of the contract: they reach the page in the order
  // they were built (value() still gives them as a plain Json).
  static Outcome ok_ordered(OrderedJson value) {
    Outcome o{Json(value)};
    o.ordered_ = std::move(value);
    return o;
  }
  static Outcome fail(std::string text) { return Outcome(Rejection{std::move(text)}); }

  bool is_ok() const { return std::holds_alternative<Json>(v_); }
  const Json& value() const { return std::get<Json>(v_); }
  const std::string& error() const { return std::get<Rejection>(v_).text; }
  // The value as it goes to the page.
  OrderedJson answer() const { return ordered_ ? *ordered_ : OrderedJson(value()); }

 private:
  struct Rejection {
    std::string text;
  };
  explicit Outcome(Json v) : v_(std::move(v)) {}
  explicit Outcome(Rejection r) : v_(std::move(r)) {}
  std::variant<Json, Rejection> v_;
  std::optional<OrderedJson> ordered_;
};

}  // namespace lumaret
