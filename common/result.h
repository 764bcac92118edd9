// Error values shared by every module: what failed, where, and the OS code.
// Nothing here throws; callers check ok() on the next line and return early.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace common {

// One failure. `text` is the whole human-readable text in the form the
// system's messages use (for files: "operation path: system message").
// `code` is the OS error code captured where the call failed, 0 if none.
struct Error {
    std::string text;
    std::uint32_t code = 0;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// "Error or none" for operations without a value.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace common
