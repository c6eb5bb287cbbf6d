// Linux answers to the platform questions.
#include "base/platform.hpp"
#include "base/text.hpp"
#include "linux/base/child_exit.hpp"
#include "linux/base/child_files.hpp"
#include "linux/base/child_signals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::platform {
namespace {

std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value);
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / fallback;
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> host_name() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
    // The system takes any bytes as a host name; the configuration file holds only UTF-8.
    return valid_utf8(buf);
}

std::optional<std::array<std::uint8_t, 6>> mac_address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::array<std::uint8_t, 6>> found;
    for (auto* ifa = list; ifa && !found; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET || (ifa->ifa_flags & IFF_LOOPBACK)) continue;
        auto* ll = reinterpret_cast<sockaddr_ll*>(ifa->ifa_addr);
        if (ll->sll_halen != 6) continue;
        std::array<std::uint8_t, 6> mac{};
        std::memcpy(mac.data(), ll->sll_addr, 6);
        bool all_zero = std::all_of(mac.begin(), mac.end(), [](auto b) { return b == 0; });
        if (!all_zero) found = mac;
    }
    freeifaddrs(list);
    return found;
}

Result<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Error(ec.message());
    return p;
}

void fill_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        auto n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort(); // no secure randomness: nothing safe to fall back to
        }
        done += static_cast<std::size_t>(n);
    }
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return Error(std::strerror(errno));
    return ok();
}

Result<std::uint32_t> run_and_wait(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    close_all_but_standard_streams(&actions);
    ChildSignals signals;
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, signals.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Error(std::strerror(rc));
    return wait_for_exit(pid);
}

Result<std::uint32_t> wait_for_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Error(std::strerror(errno));
    }
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    return static_cast<std::uint32_t>(128 + WTERMSIG(status));
}

Result<std::uint32_t> launch_browser(const std::string& url) { return run_and_wait("xdg-open", {url}); }

const char* os_name() { return "linux"; }

bool desktop_can_show_pages() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

void show_failure(const std::string&) {}

} // namespace corvane::platform

namespace corvane::platform {
std::vector<std::string> command_line_args(int argc, char** argv) { return {argv, argv + argc}; }
bool listener_address_reuse() { return true; }
void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &limit); // the old limit stays where the system refuses
}
// Programs started from here choose their own folder (the home folder), and nothing is looked up
// in the current one.
void settle_working_folder() {}
void prepare_process() {
    std::signal(SIGPIPE, SIG_IGN);
    // Large blocks (a big message, its buffers) always come from and go back to the system.
    // Left alone, glibc raises this threshold after each large free, and the next large
    // message's blocks then stay with the process after it is handled.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

} // namespace corvane::platform
