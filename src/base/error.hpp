// Errors as values: a message with a chain of causes, outermost first.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

class Error {
public:
    explicit Error(std::string_view message) { chain_.emplace_back(message); }
    Error() : Error("unknown error") {}

    /// Wraps this error as the cause of a new, outer one.
    Error context(std::string outer) const& {
        Error e{std::move(outer)};
        e.chain_.insert(e.chain_.end(), chain_.begin(), chain_.end());
        return e;
    }
    Error context(std::string outer) && {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }

    /// The outermost message alone.
    const std::string& message() const { return chain_.front(); }
    /// Every message, outermost first (the first is `message()`).
    const std::vector<std::string>& chain() const { return chain_; }
    std::size_t cause_count() const { return chain_.size() - 1; }

    /// The whole chain joined with ": ".
    std::string to_string() const {
        std::string out = chain_.front();
        for (std::size_t i = 1; i < chain_.size(); ++i) {
            out += ": ";
            out += chain_[i];
        }
        return out;
    }

    /// The report printed when start-up fails: "Error: ...", then a "Caused by:" block.
    std::string report() const;

private:
    std::vector<std::string> chain_;
};

[[noreturn]] void throw_error(const Error& e);

/// A value or an Error. Built implicitly from either; `value()` on an error is a programming
/// fault and throws.
template <class T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}
    template <class U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Error> &&
                 !std::is_same_v<std::decay_t<U>, Result> && !std::is_same_v<std::decay_t<U>, T>)
    Result(U&& value) : value_(T(std::forward<U>(value))) {}

    bool has_value() const { return value_.has_value(); }
    bool has_error() const { return !value_.has_value(); }
    explicit operator bool() const { return has_value(); }

    T& value() & { check(); return *value_; }
    const T& value() const& { check(); return *value_; }
    T&& value() && { check(); return std::move(*value_); }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    Error& error() & { return *error_; }
    const Error& error() const& { return *error_; }
    Error&& error() && { return std::move(*error_); }

private:
    void check() const {
        if (!value_) throw_error(*error_);
    }
    std::optional<T> value_;
    std::optional<Error> error_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool has_value() const { return !error_.has_value(); }
    bool has_error() const { return error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const {
        if (error_) throw_error(*error_);
    }

    Error& error() & { return *error_; }
    const Error& error() const& { return *error_; }
    Error&& error() && { return std::move(*error_); }

private:
    std::optional<Error> error_;
};

/// An empty success for Result<void>.
inline Result<void> ok() { return {}; }

/// Wraps the error of `r`, if any, with an outer context message.
template <class T>
Result<T> with_context(Result<T> r, std::string outer) {
    if (r) return r;
    return std::move(r).error().context(std::move(outer));
}

} // namespace corvane
