// A bounded broadcast channel: every receiver sees every item sent after it subscribed, unless
// it falls more than `capacity` items (or, with a weight, `max_bytes`) behind; then it is told
// how many it missed and skips on to the oldest item still held. Senders never wait. Without a
// receiver nothing is kept: an item nobody can receive costs no memory.
#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace corvane {

namespace broadcast {
/// The receiver fell behind and `count` items were lost to it.
struct Lagged {
    std::uint64_t count;
};
/// Every sender is gone and nothing is left to receive.
struct Closed {};
/// Nothing to receive right now.
struct Empty {};

template <class T>
using TryResult = std::variant<T, Lagged, Closed, Empty>;
/// What an asynchronous receive gives.
template <class T>
using RecvResult = std::variant<T, Lagged, Closed>;
} // namespace broadcast

namespace detail {

template <class T>
class BroadcastState {
public:
    using Waker = std::function<void()>;
    using Weigh = std::function<std::size_t(const T&)>;

    BroadcastState(std::size_t capacity, std::size_t max_bytes, Weigh weigh)
        : capacity_(capacity), max_bytes_(max_bytes), weigh_(std::move(weigh)) {}

    // Gives the number of receivers the item was offered to.
    std::size_t send(T item) {
        std::map<std::uint64_t, Waker> wakers;
        std::size_t receivers;
        {
            std::lock_guard lock(mutex_);
            receivers = receivers_;
            if (receivers == 0) {
                ++first_; // nobody can ever receive it
                return 0;
            }
            bytes_ += weight(item);
            items_.push_back(std::move(item));
            // The newest item stays even when it alone is over the byte bound.
            while (items_.size() > capacity_ || (bytes_ > max_bytes_ && items_.size() > 1)) drop_oldest();
            wakers.swap(wakers_);
        }
        for (auto& [id, wake] : wakers) wake();
        return receivers;
    }

    broadcast::TryResult<T> try_receive(std::uint64_t& next) {
        std::lock_guard lock(mutex_);
        return take(next);
    }

    // Takes an item now, or registers `wake` (under id `waker_id`) to run once something changes.
    std::optional<broadcast::TryResult<T>> take_or_register(std::uint64_t& next, Waker wake, std::uint64_t& waker_id) {
        std::lock_guard lock(mutex_);
        auto result = take(next);
        if (!std::holds_alternative<broadcast::Empty>(result)) return result;
        waker_id = ++last_waker_id_;
        wakers_.emplace(waker_id, std::move(wake));
        return std::nullopt;
    }

    // True when something can be taken now (an item, a lag report, the end); otherwise registers
    // `wake` to run (on the sender's thread) once something changes.
    bool ready_or_register(std::uint64_t next, Waker wake, std::uint64_t& waker_id) {
        std::lock_guard lock(mutex_);
        if (next < first_ + items_.size() || senders_ == 0) return true;
        waker_id = ++last_waker_id_;
        wakers_.emplace(waker_id, std::move(wake));
        return false;
    }

    // False when a send already took the waker (its wake-up is on its way).
    bool unregister(std::uint64_t waker_id) {
        std::lock_guard lock(mutex_);
        return wakers_.erase(waker_id) > 0;
    }

    std::uint64_t subscribe() {
        std::lock_guard lock(mutex_);
        ++receivers_;
        return first_ + items_.size();
    }
    void unsubscribe() {
        std::lock_guard lock(mutex_);
        if (--receivers_ == 0)
            while (!items_.empty()) drop_oldest();
    }

    // What is held now: items and their weight (for tests).
    std::pair<std::size_t, std::size_t> held() {
        std::lock_guard lock(mutex_);
        return {items_.size(), bytes_};
    }
    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }
    void drop_sender() {
        std::map<std::uint64_t, Waker> wakers;
        {
            std::lock_guard lock(mutex_);
            if (--senders_ == 0) wakers.swap(wakers_);
        }
        for (auto& [id, wake] : wakers) wake();
    }

private:
    std::size_t weight(const T& item) const { return weigh_ ? weigh_(item) : 0; }

    void drop_oldest() {
        bytes_ -= weight(items_.front());
        items_.pop_front();
        ++first_;
    }

    broadcast::TryResult<T> take(std::uint64_t& next) {
        if (next < first_) {
            auto missed = first_ - next;
            next = first_;
            return broadcast::Lagged{missed};
        }
        if (next < first_ + items_.size()) return items_[static_cast<std::size_t>(next++ - first_)];
        if (senders_ == 0) return broadcast::Closed{};
        return broadcast::Empty{};
    }

    std::mutex mutex_;
    const std::size_t capacity_;
    const std::size_t max_bytes_;
    const Weigh weigh_;
    std::deque<T> items_;
    std::size_t bytes_ = 0; // the weight of items_
    std::uint64_t first_ = 0; // sequence number of items_.front()
    std::size_t receivers_ = 0;
    std::size_t senders_ = 1;
    std::uint64_t last_waker_id_ = 0;
    std::map<std::uint64_t, Waker> wakers_;
};

// What a receiver owns; shared with its pending wait so that the wait never outlives it.
template <class T>
struct ReceiverCore {
    std::shared_ptr<BroadcastState<T>> state;
    std::uint64_t next = 0;
};

} // namespace detail

template <class T>
class BroadcastReceiver;

/// The sending end; copies are further senders. When the last is gone, receivers see Closed.
template <class T>
class BroadcastSender {
public:
    explicit BroadcastSender(std::size_t capacity)
        : state_(std::make_shared<detail::BroadcastState<T>>(capacity, SIZE_MAX, nullptr)) {}
    /// Holds at most `capacity` items and, as `weigh` counts them, `max_bytes` (the newest item
    /// is held whatever it weighs).
    BroadcastSender(std::size_t capacity, std::size_t max_bytes, std::function<std::size_t(const T&)> weigh)
        : state_(std::make_shared<detail::BroadcastState<T>>(capacity, max_bytes, std::move(weigh))) {}
    BroadcastSender(const BroadcastSender& other) : state_(other.state_) { state_->add_sender(); }
    BroadcastSender& operator=(const BroadcastSender& other) {
        BroadcastSender copy(other);
        std::swap(state_, copy.state_);
        return *this;
    }
    BroadcastSender(BroadcastSender&&) noexcept = default;
    BroadcastSender& operator=(BroadcastSender&& other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~BroadcastSender() {
        if (state_) state_->drop_sender();
    }

    /// Offers the item to every receiver; gives how many there are (0: nobody listened).
    std::size_t send(T item) const { return state_->send(std::move(item)); }

    /// A receiver that sees the items sent from now on.
    BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

    /// How many items are held now, and their weight.
    std::pair<std::size_t, std::size_t> held() const { return state_->held(); }

private:
    std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
class BroadcastReceiver {
public:
    BroadcastReceiver(BroadcastReceiver&& other) noexcept
        : core_(std::move(other.core_)), notify_id_(std::exchange(other.notify_id_, 0)) {}
    BroadcastReceiver& operator=(BroadcastReceiver&&) = delete;
    BroadcastReceiver(const BroadcastReceiver&) = delete;
    ~BroadcastReceiver() {
        if (!core_) return;
        cancel_notify();
        core_->state->unsubscribe();
    }

    broadcast::TryResult<T> try_receive() { return core_->state->try_receive(core_->next); }

    /// For a caller that waits on several sources: true when something can be taken now;
    /// otherwise `wake` runs once (on the sending thread) when that changes. Takes nothing, so
    /// nothing is lost however the caller's wait ends. At most one request is outstanding.
    bool ready_or_notify(std::function<void()> wake) {
        cancel_notify();
        return core_->state->ready_or_register(core_->next, std::move(wake), notify_id_);
    }
    /// Withdraws the request of `ready_or_notify`, if it has not run yet.
    void cancel_notify() {
        if (notify_id_ != 0) core_->state->unregister(notify_id_);
        notify_id_ = 0;
    }

    /// Waits for the next item; completes with (error_code, RecvResult<T>). Supports
    /// per-operation cancellation: it then completes with operation_aborted and takes nothing.
    template <class Token>
    auto async_receive(Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, broadcast::RecvResult<T>)>(
            [core = core_](auto handler) {
                using Handler = decltype(handler);
                auto wait = std::make_shared<Wait<Handler>>(std::move(handler), core);
                auto slot = boost::asio::get_associated_cancellation_slot(wait->handler);
                if (slot.is_connected()) {
                    slot.assign([wait](boost::asio::cancellation_type) {
                        if (wait->done) return;
                        wait->cancelled = true;
                        // A wake-up already on its way will see the flag instead.
                        if (wait->core->state->unregister(wait->waker_id))
                            complete(wait, boost::asio::error::operation_aborted, broadcast::Closed{}, false);
                    });
                }
                attempt(wait);
            },
            token);
    }

private:
    friend class BroadcastSender<T>;
    explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state)
        : core_(std::make_shared<detail::ReceiverCore<T>>()) {
        core_->next = state->subscribe();
        core_->state = std::move(state);
    }

    template <class Handler>
    struct Wait {
        Wait(Handler h, std::shared_ptr<detail::ReceiverCore<T>> c) : handler(std::move(h)), core(std::move(c)) {}
        Handler handler;
        std::shared_ptr<detail::ReceiverCore<T>> core;
        std::uint64_t waker_id = 0;
        bool done = false;
        bool cancelled = false;
    };

    // Takes an item, or registers to try again (on the handler's executor) after the next change.
    template <class Handler>
    static void attempt(const std::shared_ptr<Wait<Handler>>& wait) {
        if (wait->done) return;
        if (wait->cancelled) return complete(wait, boost::asio::error::operation_aborted, broadcast::Closed{});
        auto wake = [wait]() {
            auto ex = boost::asio::get_associated_executor(wait->handler);
            boost::asio::post(ex, [wait]() { attempt(wait); });
        };
        auto now = wait->core->state->take_or_register(wait->core->next, std::move(wake), wait->waker_id);
        if (now) complete(wait, {}, to_recv(std::move(*now)));
    }

    static broadcast::RecvResult<T> to_recv(broadcast::TryResult<T>&& r) {
        if (auto* item = std::get_if<T>(&r)) return std::move(*item);
        if (auto* lag = std::get_if<broadcast::Lagged>(&r)) return *lag;
        return broadcast::Closed{};
    }

    template <class Handler>
    static void complete(const std::shared_ptr<Wait<Handler>>& wait, boost::system::error_code ec,
                         broadcast::RecvResult<T> result, bool clear_slot = true) {
        wait->done = true;
        // Inside the cancellation handler itself the slot must not be cleared (it would destroy
        // the running handler); the completion below makes it unused anyway.
        auto slot = boost::asio::get_associated_cancellation_slot(wait->handler);
        if (clear_slot && slot.is_connected()) slot.clear();
        auto ex = boost::asio::get_associated_executor(wait->handler);
        boost::asio::post(ex, [wait, ec, result = std::move(result)]() mutable {
            std::move(wait->handler)(ec, std::move(result));
        });
    }

    std::shared_ptr<detail::ReceiverCore<T>> core_;
    std::uint64_t notify_id_ = 0;
};

} // namespace corvane
