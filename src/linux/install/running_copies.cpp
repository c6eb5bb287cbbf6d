#include "linux/install/running_copies.hpp"

#include "install/install_plan.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::running_copies {
namespace {

namespace fs = std::filesystem;

// The kernel names the file of a process whose executable was replaced with this suffix.
constexpr std::string_view replaced_suffix = " (deleted)";

bool runs(pid_t pid, const std::string& installed) {
    std::error_code ec;
    auto exe = fs::read_symlink(fmt::format("/proc/{}/exe", pid), ec).string();
    if (ec) return false;
    if (exe.ends_with(replaced_suffix)) exe.resize(exe.size() - replaced_suffix.size());
    return exe == installed;
}

bool owned_by_this_user(pid_t pid) {
    struct stat info{};
    return stat(fmt::format("/proc/{}", pid).c_str(), &info) == 0 && info.st_uid == getuid();
}

std::vector<pid_t> find(const fs::path& installed) {
    std::error_code ec;
    auto wanted = fs::weakly_canonical(installed, ec).string();
    if (ec) wanted = installed.string();
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != getpid() && owned_by_this_user(pid) && runs(pid, wanted)) found.push_back(pid);
    }
    return found;
}

// A process whose parent has not yet collected it holds nothing once its last thread is gone; its
// main thread becomes a zombie before the others have closed its sockets.
bool has_ended(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto end_of_name = text.rfind(')');
    if (end_of_name == std::string::npos || end_of_name + 2 >= text.size()) return true;
    char state = text[end_of_name + 2];
    if (state != 'Z' && state != 'X') return false;
    std::error_code ec;
    auto threads = std::distance(fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec), {});
    return ec || threads <= 1;
}

std::vector<pid_t> still_running(std::vector<pid_t> pids) {
    std::erase_if(pids, has_ended);
    return pids;
}

std::vector<pid_t> wait_for_end(std::vector<pid_t> pids, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pids = still_running(std::move(pids));
        if (pids.empty() || std::chrono::steady_clock::now() >= deadline) return pids;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<pid_t> send_and_wait(std::vector<pid_t> pids, int signal, std::chrono::milliseconds limit) {
    for (pid_t pid : pids) kill(pid, signal);
    return wait_for_end(std::move(pids), limit);
}

} // namespace

Result<std::size_t> end(const fs::path& installed) {
    auto running = find(installed);
    if (running.empty()) return std::size_t{0};
    auto count = running.size();
    running = send_and_wait(std::move(running), SIGTERM, install_plan::ending_wait);
    if (!running.empty()) running = send_and_wait(std::move(running), SIGKILL, install_plan::ending_wait);
    if (running.empty()) return count;
    std::vector<std::uint32_t> ids(running.begin(), running.end());
    return Error(install_plan::still_running_text(ids));
}

} // namespace corvane::running_copies
