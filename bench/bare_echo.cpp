#include "bare_echo.hpp"

#include "thread_stats.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace corvane::bench {

namespace {

constexpr std::uint64_t listener_tag = ~std::uint64_t(0);
constexpr std::uint64_t wake_tag = ~std::uint64_t(0) - 1;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return; // the peer is gone; its read end notices
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

BareEcho::BareEcho(unsigned loops, BareFlow flow) : flow_(flow) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    check(listener_ >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    check(::listen(listener_, 128) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);

    for (unsigned i = 0; i < std::max(1u, loops); ++i) {
        auto loop = std::make_unique<Loop>();
        loop->epoll = ::epoll_create1(EPOLL_CLOEXEC);
        loop->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        check(loop->epoll >= 0 && loop->wake >= 0, "epoll_create1 / eventfd");
        epoll_event wake{EPOLLIN, {.u64 = wake_tag}};
        ::epoll_ctl(loop->epoll, EPOLL_CTL_ADD, loop->wake, &wake);
        loops_.push_back(std::move(loop));
    }
    epoll_event accept{EPOLLIN, {.u64 = listener_tag}};
    ::epoll_ctl(loops_.front()->epoll, EPOLL_CTL_ADD, listener_, &accept);
    worker_ = std::thread([this] {
        name_thread("bare-worker");
        run_worker();
    });
    for (unsigned i = 0; i < loops_.size(); ++i) loops_[i]->thread = std::thread([this, i] {
            name_thread("bare-loop");
            run_loop(i);
        });
}

BareEcho::~BareEcho() {
    {
        std::lock_guard lock(work_mutex_);
        worker_stopping_ = true;
    }
    work_ready_.notify_one();
    worker_.join();
    stopping_ = true;
    for (auto& loop : loops_) {
        std::uint64_t one = 1;
        (void)!::write(loop->wake, &one, sizeof one);
        loop->thread.join();
        ::close(loop->wake);
        ::close(loop->epoll);
    }
    ::close(listener_);
}

void BareEcho::run_loop(unsigned index) {
    Loop& loop = *loops_[index];
    epoll_event events[64];
    for (;;) {
        int count = ::epoll_wait(loop.epoll, events, 64, -1);
        for (int e = 0; e < count; ++e) {
            auto tag = events[e].data.u64;
            if (tag == wake_tag) {
                std::uint64_t value = 0;
                (void)!::read(loop.wake, &value, sizeof value);
                if (stopping_) return;
                write_answers(loop);
            } else if (tag == listener_tag) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) continue;
                int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                auto target = next_loop_++ % loops_.size();
                epoll_event readable{EPOLLIN, {.u64 = static_cast<std::uint64_t>(fd) << 32 | target}};
                ::epoll_ctl(loops_[target]->epoll, EPOLL_CTL_ADD, fd, &readable);
            } else {
                on_readable(loop, index, static_cast<int>(tag >> 32));
            }
        }
    }
}

void BareEcho::on_readable(Loop& loop, unsigned index, int fd) {
    char buffer[512];
    auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return close_connection(loop, fd);
    Item item{fd, index, std::string(buffer, static_cast<std::size_t>(n))};
    std::string answer_now;
    if (flow_ == BareFlow::passed) answer_now = item.bytes;
    std::unique_lock lock(work_mutex_);
    work_.push_back(std::move(item));
    bool wake = worker_sleeping_;
    lock.unlock();
    if (wake) work_ready_.notify_one();
    if (flow_ == BareFlow::passed) write_all(fd, answer_now);
}

void BareEcho::write_answers(Loop& loop) {
    std::vector<Item> answers;
    {
        std::lock_guard lock(loop.mutex);
        answers.swap(loop.answers);
    }
    for (auto& answer : answers) write_all(answer.fd, answer.bytes);
}

void BareEcho::close_connection(Loop& loop, int fd) {
    ::epoll_ctl(loop.epoll, EPOLL_CTL_DEL, fd, nullptr);
    // Answers still queued for it are written to a closed descriptor number only if it is
    // reused; the benchmark closes its connections only after the last answer.
    ::close(fd);
}

void BareEcho::run_worker() {
    std::deque<Item> batch;
    std::unique_lock lock(work_mutex_);
    for (;;) {
        worker_sleeping_ = true;
        work_ready_.wait(lock, [this] { return !work_.empty() || worker_stopping_; });
        worker_sleeping_ = false;
        if (work_.empty()) return;
        batch.swap(work_);
        lock.unlock();
        if (flow_ == BareFlow::answered) {
            for (auto& item : batch) {
                Loop& loop = *loops_[item.loop];
                bool first;
                {
                    std::lock_guard answers_lock(loop.mutex);
                    first = loop.answers.empty();
                    loop.answers.push_back(std::move(item));
                }
                std::uint64_t one = 1;
                if (first) (void)!::write(loop.wake, &one, sizeof one);
            }
        }
        batch.clear();
        lock.lock();
    }
}

} // namespace corvane::bench
