// Errors as values: a message with a chain of causes, outermost first.
#pragma once

#include <boost/system/result.hpp>

#include <string>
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

// Needed by boost::system::result<T, Error>::value() when it holds an error.
[[noreturn]] void throw_exception_from_error(const Error& e, const boost::source_location& loc);

template <class T = void>
using Result = boost::system::result<T, Error>;

/// An empty success for Result<void>.
inline Result<void> ok() { return {}; }

/// Wraps the error of `r`, if any, with an outer context message.
template <class T>
Result<T> with_context(Result<T> r, std::string outer) {
    if (r) return r;
    return std::move(r).error().context(std::move(outer));
}

} // namespace corvane
