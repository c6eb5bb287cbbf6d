#include "pairing/qr.hpp"

#include <benchmark/benchmark.h>

namespace {

constexpr std::string_view pairing_url =
    "ostrel://pair?v=1&host=192.168.1.20&port=1978&name=Tom%27s%20PC&pin=0427";

// The banner and the page each encode the URL once per print or page load.
void BM_QrEncodePairingUrl(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(corvane::qr::encode(pairing_url));
}
BENCHMARK(BM_QrEncodePairingUrl);

void BM_QrTerminalPairingUrl(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(corvane::qr::terminal_qr(pairing_url));
}
BENCHMARK(BM_QrTerminalPairingUrl);

void BM_QrSvgPairingUrl(benchmark::State& state) {
    auto code = corvane::qr::encode(pairing_url).value();
    for (auto _ : state) benchmark::DoNotOptimize(corvane::qr::svg(code));
}
BENCHMARK(BM_QrSvgPairingUrl);

// The worst case: a full version-40 symbol.
void BM_QrEncodeVersion40(benchmark::State& state) {
    std::string text(2331, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(corvane::qr::encode(text));
}
BENCHMARK(BM_QrEncodeVersion40);

} // namespace
