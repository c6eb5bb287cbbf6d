/*
 * Counts macro runs and their bytes per device and in total, under one mutex. Admission checks the
 * bounds and books the run in a single locked step, then hands out a ticket whose destructor takes
 * the same amounts off again. Tickets share ownership of the state, so one may outlive the
 * RunLimits object.
 */
#include "server/run_limits.hpp"

#include <fmt/format.h>

namespace corvane {

RunLimits::RunLimits(RunBounds bounds) : state_(std::make_shared<State>()) { state_->bounds = bounds; }

std::variant<RunLimits::Ticket, RunLimits::Refusal> RunLimits::admit(const std::string& device_id, std::size_t bytes) {
    std::lock_guard lock(state_->mutex);
    const auto& bounds = state_->bounds;
    auto found = state_->devices.find(device_id);
    // Works on a copy, so a refused device leaves no entry in the map. With the default of 4 runs,
    // a device with 3 is admitted and one with 4 refused; bytes may reach their bound exactly.
    Usage device = found == state_->devices.end() ? Usage{} : found->second;
    if (device.runs >= bounds.runs_per_device)
        return Refusal{fmt::format("this phone already has {} macros running", device.runs)};
    if (device.bytes + bytes > bounds.bytes_per_device)
        return Refusal{fmt::format("this phone's running macros would hold more than {} bytes", bounds.bytes_per_device)};
    if (state_->total.runs >= bounds.runs_in_total)
        return Refusal{fmt::format("the computer already has {} macros running", state_->total.runs)};
    if (state_->total.bytes + bytes > bounds.bytes_in_total)
        return Refusal{fmt::format("the running macros would hold more than {} bytes", bounds.bytes_in_total)};
    auto& entry = state_->devices[device_id];
    ++entry.runs;
    entry.bytes += bytes;
    ++state_->total.runs;
    state_->total.bytes += bytes;
    return Ticket(state_, device_id, bytes);
}

RunLimits::Ticket::~Ticket() {
    if (!state_) return; // moved from
    std::lock_guard lock(state_->mutex);
    auto found = state_->devices.find(device_id_);
    // The last run's end erases the entry, which keeps the map no larger than the number of
    // devices with runs.
    if (found != state_->devices.end()) {
        --found->second.runs;
        found->second.bytes -= bytes_;
        if (found->second.runs == 0) state_->devices.erase(found); // a device without runs costs nothing
    }
    --state_->total.runs;
    state_->total.bytes -= bytes_;
}

RunLimits::Usage RunLimits::usage(const std::string& device_id) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->devices.find(device_id);
    return found == state_->devices.end() ? Usage{} : found->second;
}

RunLimits::Usage RunLimits::total() const {
    std::lock_guard lock(state_->mutex);
    return state_->total;
}

} // namespace corvane
