#include "json/arena.hpp"

#include "base/thread_exit.hpp"

#include <algorithm>
#include <cstdint>

namespace corvane::json {
namespace {

// Enough for a typical phone message's tree in one block.
constexpr std::size_t first_block_size = 4096;
// A spare arena keeps no block bigger than this, so one huge text does not pin its memory.
constexpr std::size_t largest_kept_block = 64 * 1024;

std::byte* align_up(std::byte* p, std::size_t align) {
    auto address = reinterpret_cast<std::uintptr_t>(p);
    auto aligned = (address + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
    return p + (aligned - address);
}

// The arena each thread keeps for its next message.
struct Spare {
    std::unique_ptr<Arena> arena;
};
std::unique_ptr<Arena>& spare_arena() { return platform::thread_own<Spare>().arena; }

} // namespace

void* Arena::allocate(std::size_t bytes, std::size_t align) {
    if (next_ != nullptr) {
        std::byte* start = align_up(next_, align);
        if (start <= end_ && static_cast<std::size_t>(end_ - start) >= bytes) {
            next_ = start + bytes;
            return start;
        }
    }
    return allocate_in_new_block(bytes, align);
}

void* Arena::allocate_in_new_block(std::size_t bytes, std::size_t align) {
    std::size_t previous = blocks_.empty() ? first_block_size / 2 : blocks_.back().size;
    std::size_t size = std::max(previous * 2, bytes + align);
    blocks_.push_back(Block{std::make_unique_for_overwrite<std::byte[]>(size), size});
    next_ = blocks_.back().bytes.get();
    end_ = next_ + size;
    std::byte* start = align_up(next_, align);
    next_ = start + bytes;
    return start;
}

void Arena::reset() {
    // Blocks grow, so the last one is the largest: keep it if it is of a reasonable size.
    if (!blocks_.empty() && blocks_.back().size <= largest_kept_block) {
        Block kept = std::move(blocks_.back());
        blocks_.clear();
        blocks_.push_back(std::move(kept));
        next_ = blocks_.back().bytes.get();
        end_ = next_ + blocks_.back().size;
        return;
    }
    blocks_.clear();
    next_ = nullptr;
    end_ = nullptr;
}

void ArenaReturn::operator()(Arena* arena) const noexcept {
    std::unique_ptr<Arena> owned(arena);
    auto& spare = spare_arena();
    if (spare) return;
    owned->reset();
    spare = std::move(owned);
}

ArenaHandle take_arena() {
    if (auto& spare = spare_arena()) return ArenaHandle(spare.release());
    return ArenaHandle(new Arena());
}

} // namespace corvane::json
