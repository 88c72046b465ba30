// Snapshots of RDRAM byte ranges taken while a display list runs, tagged with the framebuffer
// pair that was current, so that later passes can replay what a framebuffer held at that point.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace Tessera {

class RDRAMChangeLog {
public:
    struct Entry {
        uint32_t framebufferPairIndex = 0;
        uint32_t address = 0;
        uint32_t offset = 0; // of the bytes in the buffer
        uint32_t size = 0;
    };

    // Appends a copy of `size` bytes; the buffer grows to 3/2 of what it must hold.
    void add(uint32_t framebufferPairIndex, uint32_t address, const uint8_t* bytes, uint32_t size) {
        const uint32_t offset = byteCount;
        byteCount += size;
        if (buffer.size() < byteCount) buffer.resize(size_t(byteCount) * 3 / 2);
        if (size > 0) std::memcpy(buffer.data() + offset, bytes, size);
        entries.push_back(Entry{framebufferPairIndex, address, offset, size});
    }
    // The last snapshot of exactly this address taken at or before the pair index, or null.
    const Entry* find(uint32_t framebufferPairIndex, uint32_t address) const {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->address == address && it->framebufferPairIndex <= framebufferPairIndex) return &*it;
        }
        return nullptr;
    }
    const uint8_t* data(const Entry& entry) const { return buffer.data() + entry.offset; }
    // Empties the log; the buffer keeps its size.
    void reset() {
        byteCount = 0;
        entries.clear();
    }

    uint32_t byteCount = 0;
    std::vector<uint8_t> buffer;
    std::vector<Entry> entries;
};

} // namespace Tessera
