// Test driver: advertises a configuration on mDNS until SIGTERM or SIGINT (or, with
// --until-stdin-closes, until standard input ends: the way to stop it under Wine, where no
// SIGTERM reaches a Windows program); then it says goodbye.
// Usage: mdns_advertise --id ID --name NAME [--port PORT] [--until-stdin-closes]
#include "base/logging.hpp"
#include "discovery/discovery.hpp"
#include "pairing/config.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::atomic<bool> stop_requested{false};

extern "C" void request_stop(int) { stop_requested = true; }

} // namespace

int main(int argc, char** argv) {
    corvane::Config config;
    bool until_stdin_closes = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--until-stdin-closes") {
            until_stdin_closes = true;
            continue;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "%s needs a value\n", option.c_str());
            return 2;
        }
        std::string value = argv[++i];
        if (option == "--id") config.server_id = value;
        else if (option == "--name") config.name = value;
        else if (option == "--port") config.port = static_cast<std::uint16_t>(std::stoul(value));
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    auto guard = corvane::log::setup();
    std::signal(SIGTERM, request_stop);
    std::signal(SIGINT, request_stop);

    auto advertisement = corvane::advertise(config);
    if (!advertisement) {
        std::fprintf(stderr, "%s", advertisement.error().report().c_str());
        return 1;
    }
    if (until_stdin_closes)
        std::thread([] {
            std::string line;
            while (std::getline(std::cin, line)) {
            }
            stop_requested = true;
        }).detach();
    std::printf("advertising\n");
    std::fflush(stdout);
    while (!stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    advertisement->reset(); // goodbyes go out here
    std::printf("stopped\n");
    return 0;
}
