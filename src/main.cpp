/*
 * Sets up logging, keeps its guard until exit and logs once.
 */
#include "logging.hpp"

int main() {
    auto guard = corvane::log::setup();
    corvane::log::info(corvane::log::main_target, "hello", {{"x", 1}});
}
