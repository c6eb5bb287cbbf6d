#include "base/error.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace corvane {

std::string Error::report() const {
    std::string out = "Error: " + chain_.front() + "\n";
    if (chain_.size() == 1) return out;
    out += "\nCaused by:\n";
    if (chain_.size() == 2) return out + "    " + chain_[1] + "\n";
    for (std::size_t i = 1; i < chain_.size(); ++i) out += fmt::format("{:>5}: {}\n", i - 1, chain_[i]);
    return out;
}

void throw_error(const Error& e) {
    throw std::runtime_error(e.to_string());
}

} // namespace corvane
