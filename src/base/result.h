// Success or one finished French sentence, passed up unchanged.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velmora {

// Carries one finished sentence for the user. Nothing in these types changes or adds to it, so it
// reaches the top exactly as written.
struct Failure {
  std::string text;
};

// Variant index 0 holds the value and index 1 the failure. std::get throws std::bad_variant_access
// when value() is called on a failure or error() on a success, so check ok() first.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Failure failure) : v_(std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Failure> v_;
};

// A default-constructed Status is a success with an empty error string. Only constructing it from
// a Failure makes ok() false.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : ok_(false), error_(std::move(failure.text)) {}

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};

using Status = Result<void>;

}  // namespace velmora
