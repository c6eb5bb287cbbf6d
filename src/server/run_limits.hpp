// How many macro runs, and how much memory they hold, each device and the whole server may have
// at once. A run outlives its connection, so counting by connection would let a phone that
// reconnects start runs without end; runs are counted by the device that started them.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace corvane {

struct RunBounds {
    std::size_t runs_per_device = 4;
    std::size_t bytes_per_device = 2 * 1024 * 1024;
    std::size_t runs_in_total = 32;
    std::size_t bytes_in_total = 16 * 1024 * 1024;
};

class RunLimits {
    struct State;

public:
    /// What one admitted run holds; its share is given back when the ticket is destroyed.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&&) = delete;
        Ticket(const Ticket&) = delete;
        ~Ticket();

    private:
        friend class RunLimits;
        Ticket(std::shared_ptr<State> state, std::string device_id, std::size_t bytes)
            : state_(std::move(state)), device_id_(std::move(device_id)), bytes_(bytes) {}
        std::shared_ptr<State> state_;
        std::string device_id_;
        std::size_t bytes_;
    };

    /// Why a run was refused, as the phone is told it.
    struct Refusal {
        std::string text;
    };

    explicit RunLimits(RunBounds bounds = {});

    /// Admits a run of `device_id` that holds `bytes`, or says which bound it would pass.
    std::variant<Ticket, Refusal> admit(const std::string& device_id, std::size_t bytes);

    /// Runs and bytes held now, by the device and in total (for tests and logs).
    struct Usage {
        std::size_t runs = 0;
        std::size_t bytes = 0;
    };
    Usage usage(const std::string& device_id) const;
    Usage total() const;

private:
    struct State {
        std::mutex mutex;
        RunBounds bounds;
        std::unordered_map<std::string, Usage> devices;
        Usage total;
    };
    std::shared_ptr<State> state_;
};

} // namespace corvane
