// Storage for one parsed document's tree: containers' children and unescaped strings are bumped
// into blocks that live as long as the document. Each thread keeps one arena aside when a document
// is done with it, so parsing message after message allocates nothing for the tree.
#pragma once

#include <cstddef>
#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvane::json {

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    /// Room for `count` objects that live as long as the arena (never destroyed, so plain data).
    template <class T>
    std::span<T> make(std::size_t count) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        if (count == 0) return {};
        return {static_cast<T*>(allocate(count * sizeof(T), alignof(T))), count};
    }

    /// A copy of `items` that lives as long as the arena.
    template <class T>
    std::span<const T> copy(std::span<const T> items) {
        std::span<T> place = make<T>(items.size());
        std::ranges::copy(items, place.begin());
        return place;
    }

    std::string_view copy(std::string_view text) {
        auto chars = copy(std::span<const char>(text.data(), text.size()));
        return {chars.data(), chars.size()};
    }

    /// Forgets everything handed out, keeping one block for the next document.
    void reset();

private:
    void* allocate(std::size_t bytes, std::size_t align);
    void* allocate_in_new_block(std::size_t bytes, std::size_t align);

    struct Block {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t size;
    };
    std::vector<Block> blocks_;
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
};

/// Hands an arena back to its thread's spare slot (or frees it when the slot is taken).
struct ArenaReturn {
    void operator()(Arena* arena) const noexcept;
};
using ArenaHandle = std::unique_ptr<Arena, ArenaReturn>;

/// The thread's spare arena, empty, or a new one.
ArenaHandle take_arena();

} // namespace corvane::json
