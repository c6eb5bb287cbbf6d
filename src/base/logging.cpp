#include "base/logging.hpp"

#include "base/platform.hpp"
#include "base/text.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace corvane::log {
namespace {

// One above Level::error (4), so the test `level >= threshold` fails for every named level.
constexpr int level_off = 5;

// The numbers must match both Level and spdlog's own level values, because they are cast to the
// one and then to the other.
std::optional<int> parse_level(std::string_view text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "trace") return 0;
    if (lower == "debug") return 1;
    if (lower == "info") return 2;
    if (lower == "warn" || lower == "warning") return 3;
    if (lower == "error") return 4;
    if (lower == "off") return level_off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Writes the level right-aligned in five characters: " INFO", " WARN", "ERROR".
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        static constexpr std::string_view names[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR", "ERROR", "  OFF"};
        // The cap at 6 keeps the index inside the seven names.
        auto name = names[std::min<std::size_t>(static_cast<std::size_t>(msg.level), 6)];
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, std::string("\n"));
    // The custom flag has to be added before set_pattern, which compiles the pattern and looks the
    // flag up then. The literal Z is true only because the formatter was built for UTC.
    f->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
    return f;
}

// Appends lines to the log file on a background thread. Callers never wait for the disk:
// when the queue is full, new lines are dropped.
class FileWriter {
public:
    explicit FileWriter(std::ofstream file) : file_(std::move(file)), thread_([this] { loop(); }) {}
    ~FileWriter() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock so that the change cannot fall between the thread's test of the
            // condition and its going to sleep, which would lose the wake-up and hang the join.
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void push(std::string line) {
        {
            std::lock_guard lock(mutex_);
            if (lines_.size() >= capacity) return;
            lines_.push_back(std::move(line));
        }
        wake_.notify_one();
    }

private:
    // Counts waiting lines only; the batch being written has already left the queue.
    static constexpr std::size_t capacity = 8192;
    // Takes the whole queue under the lock and writes it with the lock released, so push waits
    // only for the short hand-over.
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !lines_.empty(); });
            auto batch = std::move(lines_);
            // A moved-from deque has no promised content, so it is emptied explicitly before
            // reuse.
            lines_.clear();
            bool stop = stopping_;
            lock.unlock();
            for (auto& line : batch) file_ << line;
            file_.flush();
            lock.lock();
            // Ends only when stop was seen before the write and nothing was queued during it. If
            // stopping_ is set during a write, stop is still false; the next wait returns at once
            // and that round writes what is left.
            if (stop && lines_.empty()) return;
        }
    }
    std::ofstream file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> lines_;
    bool stopping_ = false;
    // Declared last because members are built in this order: the thread starts using the mutex,
    // queue and flag as soon as it exists.
    std::thread thread_;
};

class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit FileSink(std::ofstream file) : writer_(std::move(file)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        writer_.push(std::string(buf.data(), buf.size()));
    }
    // Nothing to do here, since the writer thread flushes the file after every batch.
    void flush_() override {}

private:
    FileWriter writer_;
};

struct State {
    std::mutex mutex;
    Filter filter = *Filter::parse("info");
    std::vector<spdlog::sink_ptr> sinks;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

State& state() {
    static State s;
    return s;
}

// Loggers are cached by target and keep the sinks they were built with, so any change of sinks
// must also clear the cache. The returned pointer stays usable after the lock is released, even if
// the map is cleared meanwhile.
std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.loggers.find(target);
    if (it != s.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(target), s.sinks.begin(), s.sinks.end());
    // Lets everything through, so that Filter alone decides what is logged.
    logger->set_level(spdlog::level::trace);
    s.loggers.emplace(std::string(target), logger);
    return logger;
}

std::optional<std::ofstream> open_log_file() {
    auto base = platform::local_data_dir();
    if (!base) return std::nullopt;
    auto dir = *base / "Corvane";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Decides by the folder's presence rather than by the error code above. Without a result here,
    // setup logs to the console alone.
    if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
    std::ofstream file(dir / "corvane-server.log", std::ios::binary | std::ios::app);
    if (!file) return std::nullopt;
    return file;
}

} // namespace

std::optional<Filter> Filter::parse(std::string_view directives) {
    Filter filter;
    std::vector<std::pair<std::string, int>> targets;
    int default_level = 2;
    bool saw_default = false;
    std::size_t start = 0;
    // With `<=`, an empty text runs one round, finds an empty entry and keeps the default of info.
    // After the last entry start is size + 1, which ends the loop.
    while (start <= directives.size()) {
        auto end = directives.find(',', start);
        if (end == std::string_view::npos) end = directives.size();
        auto entry = trim(directives.substr(start, end - start));
        start = end + 1;
        if (entry.empty()) continue;
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) {
            auto level = parse_level(entry);
            if (!level) return std::nullopt;
            // A bare level sets the default, and the last one wins: "warn,debug" gives debug.
            default_level = *level;
            saw_default = true;
        } else {
            auto target = trim(entry.substr(0, eq));
            auto level = parse_level(trim(entry.substr(eq + 1)));
            if (target.empty() || !level) return std::nullopt;
            bool valid = std::all_of(target.begin(), target.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
            });
            if (!valid) return std::nullopt;
            targets.emplace_back(std::string(target), *level);
        }
    }
    (void)saw_default;
    filter.default_level_ = static_cast<Level>(std::min(default_level, 4));
    if (default_level == level_off) filter.default_level_ = static_cast<Level>(level_off);
    // Longest first, because Filter::enabled takes the first match. The stable sort keeps equal
    // lengths in written order, so of two entries for one target the first counts.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (auto& [t, l] : targets) filter.targets_.emplace_back(t, static_cast<Level>(l));
    return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
    for (const auto& [prefix, threshold] : targets_) {
        // The prefix must end at the end of the target or at "::": "corvane_server" covers
        // "corvane_server::server" but not "corvane_server2".
        if (target.substr(0, prefix.size()) == prefix &&
            (target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::"))
            return level >= threshold;
    }
    return level >= default_level_;
}

std::string format_fields(const std::vector<Field>& fields) {
    std::string out;
    for (const auto& f : fields) {
        out += ' ';
        out += f.name;
        out += '=';
        // Empty values are quoted too, so they show as name="" instead of a bare equals sign.
        bool needs_quotes = f.value.empty() || f.value.find_first_of(" \"\t\n\r\\") != std::string::npos;
        out += needs_quotes ? quote_text(f.value) : f.value;
    }
    return out;
}

Guard setup() {
    auto& s = state();
    const char* directive = std::getenv("CORVANE_LOG");
    // An unset or malformed directive both end up as "info" below; a partly valid list is not
    // applied in part.
    auto filter = directive ? Filter::parse(directive) : std::nullopt;
    const char* no_color = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as unset.
    bool colour = !(no_color && *no_color);

    auto console = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(
        colour ? spdlog::color_mode::always : spdlog::color_mode::never);
    console->set_formatter(make_formatter());
    std::vector<spdlog::sink_ptr> sinks{console};
    if (auto file = open_log_file()) {
        auto sink = std::make_shared<FileSink>(std::move(*file));
        sink->set_formatter(make_formatter());
        sinks.push_back(sink);
    }
    {
        std::lock_guard lock(s.mutex);
        s.filter = filter.value_or(*Filter::parse("info"));
        s.sinks = std::move(sinks);
        // Loggers made earlier still hold the old sinks; clearing them makes logger_for build new
        // ones.
        s.loggers.clear();
    }
    Guard guard;
    guard.active_ = true;
    return guard;
}

Guard::~Guard() {
    if (active_) finish();
}

void finish() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.loggers.clear();
    s.sinks.clear(); // joins the file writer after it has written every queued line
}

bool enabled(Level level, std::string_view target) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message, const std::vector<Field>& fields) {
    if (!enabled(level, target)) return;
    auto logger = logger_for(target);
    auto spd_level = static_cast<spdlog::level::level_enum>(static_cast<int>(level));
    // The message is passed as an argument, not as the format, so braces in it are printed as they
    // are.
    if (fields.empty()) logger->log(spd_level, "{}", message);
    else logger->log(spd_level, "{}{}", message, format_fields(fields));
}

} // namespace corvane::log
