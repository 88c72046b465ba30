// Read access to a copy of guest memory as the runtime keeps it: 32-bit words in host byte order,
// so a byte at physical address a lies at a ^ 3 and a halfword at a ^ 2. Reads outside the copy
// give 0 and are counted, so that a display list pointing past the recorded memory shows in the
// oracle's report instead of reading beyond it.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace brelk::pictures {

class GuestView {
public:
    GuestView(const uint8_t* base, uint32_t size) : base_(base), size_(size) {}

    bool contains(uint32_t address, uint32_t length) const { return address <= size_ && length <= size_ - address; }
    uint32_t word(uint32_t address) const {
        address &= ~3u;
        if (!contains(address, 4)) return miss();
        uint32_t value;
        std::memcpy(&value, base_ + address, 4);
        return value;
    }
    uint16_t half(uint32_t address) const {
        address &= ~1u;
        if (!contains(address, 2)) return uint16_t(miss());
        uint16_t value;
        std::memcpy(&value, base_ + (address ^ 2), 2);
        return value;
    }
    uint8_t byte(uint32_t address) const {
        if (!contains(address, 1)) return uint8_t(miss());
        return base_[address ^ 3];
    }
    uint32_t size() const { return size_; }
    uint32_t misses() const { return misses_; }

private:
    uint32_t miss() const {
        misses_++;
        return 0;
    }
    const uint8_t* base_;
    uint32_t size_;
    mutable uint32_t misses_ = 0;
};

// Guest memory in host word order from its bytes in the console's (big-endian) order, as the
// program's memory dump writes them.
inline std::vector<uint8_t> host_order(const std::vector<uint8_t>& big_endian) {
    std::vector<uint8_t> out(big_endian.size() & ~size_t(3));
    for (size_t i = 0; i < out.size(); i += 4) {
        out[i] = big_endian[i + 3];
        out[i + 1] = big_endian[i + 2];
        out[i + 2] = big_endian[i + 1];
        out[i + 3] = big_endian[i];
    }
    return out;
}

} // namespace brelk::pictures
