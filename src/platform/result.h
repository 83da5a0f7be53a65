// Errors as values at the core boundary: a code for the caller's decisions and a message
// that says what failed and where, for the front end to show.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace pomwix {

enum class ErrorCode {
    InvalidInput,  // the caller's or the user's input is not acceptable
    NotFound,      // a file, record or field that must exist does not
    Io,            // reading or writing a file failed
    Corrupt,       // a file's content is damaged or not of the expected format
    Crypto,        // a missing or wrong key, or a cipher failure
    Network,       // a transfer failed below HTTP
    Busy,          // the command cannot act now (a run is still ending, for example)
};

struct Error {
    ErrorCode code = ErrorCode::InvalidInput;
    std::string message;
};

inline Error makeError(ErrorCode code, std::string message) { return Error{code, std::move(message)}; }

// A value or an error. Kept small on purpose: ok(), value(), error(), and operator bool.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// Success or an error, for operations that return nothing.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(std::move(error)), failed_(true) {}
    static Status success() { return {}; }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace pomwix
