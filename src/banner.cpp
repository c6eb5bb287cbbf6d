#include "banner.hpp"

#include <iostream>

namespace corvane {

void print_pairing_banner(const PairingSnapshot& s) {
    std::cout << "\n  Pairing PIN:  " + s.pin + "\n" << std::flush;
}

} // namespace corvane
