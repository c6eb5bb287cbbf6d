// Not a test of its own: writes QR renderings to files for the decoder checks in
// tests/e2e/pairing/test_qr_decode.py, which runs it with
//   unit_tests --gtest_also_run_disabled_tests --gtest_filter=QrDump.*
// and CORVANE_QR_DUMP_DIR naming a folder that holds "cases.txt". Each line there is
// "NAME HEX MASK": the text as hexadecimal bytes ("-" for empty) and the mask to force
// (-1 for the encoder's own choice). For each case it writes NAME.matrix ("version V mask M",
// then one line of 0/1 per module row), NAME.term and NAME.svg, or NAME.error.
#include "pairing/qr.hpp"
#include "pairing/qr_data.hpp"
#include "pairing/qr_symbol.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::qr {
namespace {

std::string from_hex(const std::string& hex) {
    std::string out;
    if (hex == "-") return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(QrDump, DISABLED_WriteRenderings) {
    const char* dir = std::getenv("CORVANE_QR_DUMP_DIR");
    ASSERT_NE(dir, nullptr) << "set CORVANE_QR_DUMP_DIR";
    std::filesystem::path folder(dir);
    std::ifstream cases(folder / "cases.txt");
    ASSERT_TRUE(cases) << "no cases.txt in " << dir;

    std::string name, hex;
    int mask = -1;
    while (cases >> name >> hex >> mask) {
        auto text = from_hex(hex);
        auto code = encode(text);
        if (!code) {
            write_file(folder / (name + ".error"), code.error().to_string());
            continue;
        }
        std::string term = terminal_qr(text).value();
        if (mask >= 0) {
            auto codewords = make_codewords(text).value();
            code = build_symbol(codewords.version, codewords.bytes, mask);
            term = terminal_text(*code);
        }
        std::ostringstream matrix;
        matrix << "version " << code->version() << " mask " << code->mask() << "\n";
        for (int y = 0; y < code->size(); ++y) {
            for (int x = 0; x < code->size(); ++x) matrix << (code->dark(x, y) ? '1' : '0');
            matrix << "\n";
        }
        write_file(folder / (name + ".matrix"), matrix.str());
        write_file(folder / (name + ".term"), term);
        write_file(folder / (name + ".svg"), svg(*code));
    }
}

} // namespace
} // namespace corvane::qr
