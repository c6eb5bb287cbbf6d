#include "linux/wayland/transfers.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::wayland {
namespace {

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
    int give_write() { return std::exchange(write, -1); }
    int give_read() { return std::exchange(read, -1); }
    // Whether the writer closed its end: reading then gives 0 bytes.
    bool ended() {
        char c;
        return ::read(read, &c, 1) == 0;
    }
    std::string drain() {
        std::string out;
        char buffer[65536];
        ssize_t got;
        while ((got = ::read(read, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
        return out;
    }
};

TEST(WaylandOutgoing, WritesTheWholeContentAsTheReaderTakesItThenClosesThePipe) {
    // More than a pipe holds: the writing goes on as the reader reads.
    auto content = std::make_shared<const std::string>(std::string(1 << 20, 'a') + "end");
    Pipe pipe;
    Outgoing outgoing;
    ASSERT_TRUE(outgoing.add(pipe.give_write(), content));
    std::string got;
    for (int turn = 0; turn < 1000 && outgoing.size() > 0; ++turn) {
        outgoing.service();
        got += pipe.drain();
    }
    got += pipe.drain();
    EXPECT_EQ(got, *content);
    EXPECT_EQ(outgoing.size(), 0u);
    EXPECT_TRUE(pipe.ended());
}

TEST(WaylandOutgoing, ReadersBeyondTheBoundAreRefusedAndOneThatNeverReadsIsGivenUp) {
    auto content = std::make_shared<const std::string>(std::string(1 << 20, 'b'));
    std::vector<Pipe> pipes(Outgoing::max_readers + 1);
    Outgoing outgoing;
    auto now = Clock::now();
    for (std::size_t i = 0; i < Outgoing::max_readers; ++i) EXPECT_TRUE(outgoing.add(pipes[i].give_write(), content, now));
    // One more is closed at once: its reader sees the end.
    EXPECT_FALSE(outgoing.add(pipes.back().give_write(), content, now));
    EXPECT_TRUE(pipes.back().ended());

    // Nobody reads: the pipes stay open until their time is up, then all are closed.
    outgoing.service(now);
    EXPECT_EQ(outgoing.size(), Outgoing::max_readers);
    ASSERT_TRUE(outgoing.next_deadline());
    EXPECT_EQ(*outgoing.next_deadline(), now + Outgoing::reader_time);
    outgoing.service(now + Outgoing::reader_time);
    EXPECT_EQ(outgoing.size(), 0u);
    pipes[0].drain();
    EXPECT_TRUE(pipes[0].ended());
}

TEST(WaylandOutgoing, AReaderThatIsGoneEndsItsWriting) {
    auto content = std::make_shared<const std::string>(std::string(1 << 20, 'c'));
    Pipe pipe;
    Outgoing outgoing;
    ASSERT_TRUE(outgoing.add(pipe.give_write(), content));
    close(pipe.give_read());
    std::signal(SIGPIPE, SIG_IGN); // as the server has it: the write fails with EPIPE
    outgoing.service();
    EXPECT_EQ(outgoing.size(), 0u);
}

TEST(WaylandIncoming, ReadsUntilTheWriterClosesOrTheBoundIsReached) {
    Pipe whole;
    ASSERT_EQ(::write(whole.write, "some text", 9), 9);
    Incoming reading(whole.give_read(), 100);
    EXPECT_FALSE(reading.take()); // the writer has not closed yet
    close(whole.give_write());
    EXPECT_TRUE(reading.take());
    EXPECT_TRUE(reading.good());
    EXPECT_EQ(reading.bytes(), "some text");

    Pipe endless;
    ASSERT_EQ(::write(endless.write, "0123456789", 10), 10);
    Incoming bounded(endless.give_read(), 4);
    EXPECT_TRUE(bounded.take()); // complete at the bound, though the writer goes on
    EXPECT_EQ(bounded.bytes(), "0123");
}

} // namespace
} // namespace corvane::wayland
