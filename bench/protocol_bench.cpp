// Throughput of the wire protocol: motion frames, typical JSON commands, small server messages.
#include "protocol/protocol.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Times the decoding of one prebuilt frame, so building it costs the figure nothing. Each record
// takes five bytes: the kind, then dx and dy with the low byte first.
void BM_MotionDecode(benchmark::State& state) {
    // A frame of moves and scrolls with an unknown record mixed in, as a phone batches them.
    const std::size_t records = 1024;
    std::vector<unsigned char> frame;
    for (std::size_t i = 0; i < records; ++i) {
        // Every 16 records hold one of kind 9, four of kind 2 and eleven of kind 1, which makes
        // 64, 256 and 704 in the frame.
        unsigned char kind = i % 16 == 15 ? 9 : (i % 4 == 0 ? 2 : 1);
        // dx runs from -25 to 24 and dy from -15 to 14, so both signs occur. The first dx, -25, is
        // 0xFFE7 and is stored as E7 FF.
        auto dx = static_cast<std::uint16_t>(static_cast<std::int16_t>(i % 50) - 25);
        auto dy = static_cast<std::uint16_t>(static_cast<std::int16_t>(i % 30) - 15);
        frame.insert(frame.end(), {kind, static_cast<unsigned char>(dx), static_cast<unsigned char>(dx >> 8),
                                   static_cast<unsigned char>(dy), static_cast<unsigned char>(dy >> 8)});
    }
    for (auto _ : state) {
        // Adding up every field gives the decoded values a use, so the optimizer cannot drop the
        // work.
        std::int64_t sum = 0;
        decode_motion(std::span<const unsigned char>(frame), [&](const MotionCmd& cmd) {
            sum += cmd.dx + cmd.dy + static_cast<int>(cmd.kind);
        });
        benchmark::DoNotOptimize(sum);
    }
    // The rate counts all records in the frame, those of kind 9 included.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
}
BENCHMARK(BM_MotionDecode);

// The result is checked on every pass, so a message the decoder rejects is reported as an error
// and not as a fast decode.
void decode_loop(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto msg = decode_client_msg(text);
        if (!msg) state.SkipWithError(msg.error().to_string().c_str());
        benchmark::DoNotOptimize(msg);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_DecodeClickWithId(benchmark::State& state) { decode_loop(state, R"({"t":"click","btn":"l","id":7})"); }
BENCHMARK(BM_DecodeClickWithId);

// The trailing space brings the text to exactly 40 characters.
void BM_DecodeKeyText40(benchmark::State& state) {
    decode_loop(state, R"({"t":"key_text","text":"The quick brown fox jumps over the lazy ","id":12})");
}
BENCHMARK(BM_DecodeKeyText40);

// Covers a nested array whose steps differ in shape: a shortcut with and without `mods`, a delay,
// a text and a media action with a value.
void BM_DecodeMacroRun5Steps(benchmark::State& state) {
    decode_loop(state, R"({"t":"macro_run","name":"morning","steps":[{"k":"shortcut","mods":["win"],"key":"r"},)"
                       R"({"k":"delay","ms":300},{"k":"text","text":"notepad"},{"k":"shortcut","key":"enter"},)"
                       R"({"k":"media","act":"vol_set","value":30}],"id":41})");
}
BENCHMARK(BM_DecodeMacroRun5Steps);

// The message is built once outside the loop, so only `encode` is timed, here with a six-digit id.
void BM_EncodeAck(benchmark::State& state) {
    const ServerMsg msg = server_msg::Ack{123456};
    for (auto _ : state) benchmark::DoNotOptimize(encode(msg));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_EncodeAck);

void BM_EncodeVolume(benchmark::State& state) {
    const ServerMsg msg = server_msg::Volume{56};
    for (auto _ : state) benchmark::DoNotOptimize(encode(msg));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_EncodeVolume);

} // namespace
} // namespace corvane
