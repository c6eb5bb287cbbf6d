#include "tray/menu_model.hpp"

#include "pairing/approval.hpp"

#include <chrono>

#include <fmt/format.h>

namespace corvane::tray {

std::string pairing_date(std::uint64_t unix_seconds) {
    using namespace std::chrono;
    auto days = floor<std::chrono::days>(sys_seconds(seconds(static_cast<std::int64_t>(unix_seconds))));
    year_month_day date(days);
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

std::vector<PhoneItem> phone_items(const std::vector<TrustedDevice>& trusted, const std::set<std::string>& connected) {
    std::vector<PhoneItem> items;
    items.reserve(trusted.size());
    for (const auto& d : trusted) {
        auto name = face_name(d.name);
        auto label = fmt::format("{} (paired {})", name, pairing_date(d.added_unix));
        items.push_back({d.device_id, std::move(name), std::move(label), connected.contains(d.device_id)});
    }
    return items;
}

std::string tooltip(const std::string& computer, std::size_t connected) {
    auto count = connected == 0 ? std::string("no phone connected")
                 : connected == 1 ? std::string("1 phone connected")
                                  : fmt::format("{} phones connected", connected);
    // The cleaned name has at most 40 characters (80 UTF-16 units): the whole tip fits the limit.
    return "Corvane on " + face_name(computer) + ": " + count;
}

std::string forget_question(const std::string& cleaned_name) {
    return fmt::format("Forget {}?\n\nIf it is connected, it is disconnected at once, and it has to be paired again "
                       "before it can control this computer.",
                       cleaned_name);
}

std::string forget_all_question(std::size_t phones) {
    if (phones == 1)
        return "Forget the paired phone?\n\nIf it is connected, it is disconnected at once, and it has to be paired "
               "again before it can control this computer.";
    return fmt::format("Forget all {} paired phones?\n\nThose that are connected are disconnected at once, and each "
                       "has to be paired again before it can control this computer.",
                       phones);
}

} // namespace corvane::tray
