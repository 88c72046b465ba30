// A growing byte image in the cartridge's (big-endian) order, for the records the game reads.
#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brelk::cartridge::audio {

// Builds a byte image by offset: the put methods write at a given place, high byte first, while
// reserve and append add at the end. Both share one vector that grows with zeros, so a caller can
// reserve a table, append data and then fill the table with the returned offsets.
class BigEndianBytes {
public:
    std::size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

    // Reserves `count` zero bytes at the next multiple of `alignment`; returns their offset.
    std::size_t reserve(std::size_t count, std::size_t alignment = 1) {
        align(alignment);
        const std::size_t at = bytes_.size();
        bytes_.resize(at + count);
        return at;
    }
    // Rounds the size up, 5 to 8 for an alignment of 4; the alignment must not be 0, as it
    // divides.
    void align(std::size_t alignment) { bytes_.resize((bytes_.size() + alignment - 1) / alignment * alignment); }
    std::size_t append(std::span<const uint8_t> data, std::size_t alignment = 1) {
        const std::size_t at = reserve(data.size(), alignment);
        std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
        return at;
    }

    void put8(std::size_t at, uint8_t v) { grow(at + 1)[at] = v; }
    void put16(std::size_t at, uint16_t v) {
        grow(at + 2);
        bytes_[at] = static_cast<uint8_t>(v >> 8);
        bytes_[at + 1] = static_cast<uint8_t>(v);
    }
    void put32(std::size_t at, uint32_t v) {
        put16(at, static_cast<uint16_t>(v >> 16));
        put16(at + 2, static_cast<uint16_t>(v));
    }
    void put_float(std::size_t at, float v) { put32(at, std::bit_cast<uint32_t>(v)); }
    void put_double(std::size_t at, double v) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        put32(at, static_cast<uint32_t>(bits >> 32));
        put32(at + 4, static_cast<uint32_t>(bits));
    }

private:
    std::vector<uint8_t>& grow(std::size_t end) {
        // Only lengthens, so a write into earlier bytes keeps those after it, and a gap before a
        // later write stays zero.
        if (bytes_.size() < end) bytes_.resize(end);
        return bytes_;
    }
    std::vector<uint8_t> bytes_;
};

} // namespace brelk::cartridge::audio
