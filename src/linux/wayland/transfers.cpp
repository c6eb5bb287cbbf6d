#include "linux/wayland/transfers.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::wayland {

Incoming::~Incoming() {
    if (fd_ >= 0) close(fd_);
}

bool Incoming::take() {
    char buffer[65536];
    while (bytes_.size() < max_bytes_) {
        auto want = std::min(sizeof buffer, max_bytes_ - bytes_.size());
        auto got = ::read(fd_, buffer, want);
        if (got > 0) {
            bytes_.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        good_ = false;
        return true;
    }
    return true;
}

Outgoing::~Outgoing() {
    for (auto& reader : readers_) close(reader.fd);
}

bool Outgoing::add(int fd, Content content, Clock::time_point now) {
    if (readers_.size() >= max_readers || !content) {
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    readers_.push_back(Reader{fd, std::move(content), 0, now + reader_time});
    return true;
}

void Outgoing::watch(std::vector<pollfd>& fds) const {
    for (const auto& reader : readers_) fds.push_back({reader.fd, POLLOUT, 0});
}

void Outgoing::service(Clock::time_point now) {
    std::erase_if(readers_, [now](Reader& reader) {
        const auto& data = *reader.content;
        while (reader.written < data.size()) {
            // SIGPIPE is ignored: a reader that is gone makes this fail with EPIPE.
            auto put = ::write(reader.fd, data.data() + reader.written, data.size() - reader.written);
            if (put > 0) {
                reader.written += static_cast<std::size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && now < reader.deadline) return false;
            break; // broken, or out of time
        }
        close(reader.fd);
        return true;
    });
}

std::optional<Clock::time_point> Outgoing::next_deadline() const {
    std::optional<Clock::time_point> next;
    for (const auto& reader : readers_)
        if (!next || reader.deadline < *next) next = reader.deadline;
    return next;
}

} // namespace corvane::wayland
