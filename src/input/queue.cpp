#include "input/queue.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <boost/asio/use_awaitable.hpp>

namespace corvane::input {
namespace detail {

ConsumerWake::ConsumerWake() { ::sem_init(&semaphore_, 0, 0); }
ConsumerWake::~ConsumerWake() { ::sem_destroy(&semaphore_); }
void ConsumerWake::wake() { ::sem_post(&semaphore_); }
void ConsumerWake::sleep() {
    while (::sem_wait(&semaphore_) != 0 && errno == EINTR) {
    }
}

SendResult QueueState::try_push(InputRequest& request) {
    std::unique_lock lock(mutex_);
    if (closed_) return SendResult::rejected(SendError::closed, std::move(request));
    // Senders already waiting for room go first.
    if (full() || !waiters_.empty()) return SendResult::rejected(SendError::full, std::move(request));
    items_.push_back(std::move(request));
    bool wake = std::exchange(consumer_sleeping_, false);
    lock.unlock();
    if (wake) wake_.wake();
    return SendResult::queued();
}

void QueueState::push_or_wait(InputRequest request, PendingCompletion<SendResult> pending,
                              const std::shared_ptr<QueueState>& self) {
    std::unique_lock lock(mutex_);
    if (closed_ || (!full() && waiters_.empty())) {
        // Room appeared (or the queue closed) since the caller last looked.
        SendResult result = SendResult::queued();
        if (closed_) {
            result = SendResult::rejected(SendError::closed, std::move(request));
        } else {
            items_.push_back(std::move(request));
        }
        bool wake = !closed_ && std::exchange(consumer_sleeping_, false);
        lock.unlock();
        if (wake) wake_.wake();
        std::move(pending).complete(std::move(result));
        return;
    }
    auto id = next_waiter_id_++;
    if (auto slot = pending.slot(); slot.is_connected()) {
        // Assigned while the lock is held: the consumer cannot finish this waiter (and clear
        // the slot) before its hook is in place.
        slot.assign([weak = std::weak_ptr<QueueState>(self), id](boost::asio::cancellation_type) {
            if (auto state = weak.lock()) state->cancel_waiter(id);
        });
    }
    waiters_.push_back(Waiter{id, std::move(request), std::move(pending)});
}

// Looks the waiter up by id because it may have been admitted or rejected in the meantime; then
// nothing matches and the cancellation has no effect. A waiter that is found gets its request back
// with the rejection.
void QueueState::cancel_waiter(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if (it->id != id) continue;
        Waiter waiter = std::move(*it);
        waiters_.erase(it);
        lock.unlock();
        std::move(waiter.pending).complete(SendResult::rejected(SendError::cancelled, std::move(waiter.request)));
        return;
    }
}

// Needs the lock held. The request moves into items_, while the list node with its completion is
// spliced out for the caller to finish after unlocking. full() is asked again each round because
// items_ has grown.
std::list<QueueState::Waiter> QueueState::admit_waiters() {
    std::list<Waiter> admitted;
    while (!waiters_.empty() && !full()) {
        items_.push_back(std::move(waiters_.front().request));
        admitted.splice(admitted.end(), waiters_, waiters_.begin());
    }
    return admitted;
}


void QueueState::take_all(std::deque<InputRequest>& batch) {
    std::unique_lock lock(mutex_);
    auto admitted = admit_waiters();
    if (!admitted.empty()) {
        lock.unlock();
        for (auto& waiter : admitted) std::move(waiter.pending).complete(SendResult::queued());
        lock.lock();
    }
    while (items_.empty() && !closed_) {
        consumer_sleeping_ = true;
        lock.unlock();
        wake_.sleep();
        lock.lock();
    }
    outstanding_.fetch_add(items_.size(), std::memory_order_relaxed);
    batch.swap(items_);
    items_.clear();
    admitted = admit_waiters();
    lock.unlock();
    for (auto& waiter : admitted) std::move(waiter.pending).complete(SendResult::queued());
}

void QueueState::close() {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    closed_ = true;
    auto waiting = std::move(waiters_);
    waiters_.clear();
    bool wake = std::exchange(consumer_sleeping_, false);
    lock.unlock();
    if (wake) wake_.wake();
    for (auto& waiter : waiting)
        std::move(waiter.pending).complete(SendResult::rejected(SendError::closed, std::move(waiter.request)));
}

bool QueueState::closed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

void QueueState::add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
}

void QueueState::drop_sender() {
    std::unique_lock lock(mutex_);
    if (--senders_ > 0) return;
    // close() locks the same mutex, so it has to be free by then.
    lock.unlock();
    close();
}

} // namespace detail

InjectorSender::InjectorSender(const InjectorSender& other) : state_(other.state_) {
    if (state_) state_->add_sender();
}

InjectorSender& InjectorSender::operator=(const InjectorSender& other) {
    // The copy registers itself before the old state is dropped. With two senders on one queue the
    // count goes 2, 3, 2 and never touches zero, which would close the queue.
    if (this != &other) *this = InjectorSender(other);
    return *this;
}

InjectorSender& InjectorSender::operator=(InjectorSender&& other) noexcept {
    if (this != &other) {
        if (state_) state_->drop_sender();
        state_ = std::move(other.state_);
    }
    return *this;
}

InjectorSender::~InjectorSender() {
    if (state_) state_->drop_sender();
}

boost::asio::awaitable<SendResult> InjectorSender::send(InputRequest request) const {
    auto first = try_send(std::move(request));
    // Only a full queue is worth waiting for, as a closed one is final. The refused attempt hands
    // the request back, and that same request then waits.
    if (first || first.reason() != SendError::full) co_return first;
    co_return co_await async_send(first.take_request(), boost::asio::use_awaitable);
}

SendResult InjectorSender::try_send(InputRequest request) const {
    if (!state_) return SendResult::rejected(SendError::closed, std::move(request));
    return state_->try_push(request);
}

void InjectorSender::close() const {
    if (state_) state_->close();
}

bool InjectorSender::is_closed() const { return !state_ || state_->closed(); }

InjectorReceiver& InjectorReceiver::operator=(InjectorReceiver&& other) noexcept {
    if (this != &other) {
        if (state_) state_->close();
        state_ = std::move(other.state_);
    }
    return *this;
}

InjectorReceiver::~InjectorReceiver() {
    if (state_) state_->close();
}

std::optional<InputRequest> InjectorReceiver::receive() {
    if (!state_) return std::nullopt;
    if (batch_.empty()) {
        state_->take_all(batch_);
        // The batch is still empty only when the queue is closed and drained, which ends the
        // consumer's loop.
        if (batch_.empty()) return std::nullopt;
    }
    InputRequest next = std::move(batch_.front());
    batch_.pop_front();
    state_->release_one();
    return next;
}

InjectorQueue::InjectorQueue(std::size_t capacity)
    : InjectorQueue(std::make_shared<detail::QueueState>(capacity)) {}

InjectorQueue::InjectorQueue(const std::shared_ptr<detail::QueueState>& state)
    : sender(state), receiver(state) {}

} // namespace corvane::input
