#include "server/forget.hpp"

#include "base/logging.hpp"

#include <set>

namespace corvane {
namespace {

// Drops the phones that `forgotten` picks from the trusted list and saves; gives the ids dropped.
template <class Pick>
Result<std::set<std::string>> drop_trusted(Shared& shared, Pick forgotten) {
    return shared.config.with([&](Config& c) -> Result<std::set<std::string>> {
        std::set<std::string> ids;
        for (const auto& d : c.trusted)
            if (forgotten(d)) ids.insert(d.device_id);
        std::erase_if(c.trusted, forgotten);
        // The phones are shut out in this run whatever happens to the file.
        if (auto saved = c.save(); !saved) return std::move(saved).error().context("saving the trusted list");
        return ids;
    });
}

} // namespace

Result<void> forget_phone(Shared& shared, const std::string& device_id) {
    auto dropped = drop_trusted(shared, [&](const TrustedDevice& d) { return d.device_id == device_id; });
    auto ended = shared.live.end_device(device_id);
    log::info(log::server, "phone forgotten", {{"device_id", device_id}, {"connections_ended", std::to_string(ended)}});
    if (!dropped) return std::move(dropped).error();
    return ok();
}

Result<void> forget_all_phones(Shared& shared) {
    auto dropped = drop_trusted(shared, [](const TrustedDevice&) { return true; });
    shared.live.end_every_device();
    log::info(log::server, "every phone forgotten");
    if (!dropped) return std::move(dropped).error();
    return ok();
}

} // namespace corvane
