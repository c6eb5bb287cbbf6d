// Linux has no input injector yet: real mode reports that plainly instead of doing nothing.
#include "input/backend.hpp"

namespace corvane::input {
namespace {

class UnavailableInjector final : public Backend {
public:
    Result<void> exec(const InputCmd&) override {
        return Error("input injection is not available on this platform");
    }
    std::optional<std::string> counters() const override { return std::nullopt; }
};

} // namespace

std::unique_ptr<Backend> make_system_backend() { return std::make_unique<UnavailableInjector>(); }

} // namespace corvane::input
