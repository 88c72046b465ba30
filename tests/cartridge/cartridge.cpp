// The cartridge image: placed spans, free-space allocation, big-endian writers, header and file.
#include "cartridge/cartridge.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace brelk::cartridge {

namespace {

// Keeps the ROM as one zero-filled byte vector and a map of named spans by start offset.
// Reservations, whether at a fixed offset, at a guest address, from free space or from the data
// pool, end in place, which refuses overlaps and hands back a Region whose big-endian writers
// check their bounds. The data pool must be set before add_data or add_text is used. Call seal
// once the contents are written, then write_z64, which stores the bytes as they stand.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string describe(uint32_t offset, uint32_t size, const std::string& name) {
    return "'" + name + "' [" + hex(offset) + ", " + hex(offset + size) + ")";
}

uint32_t read_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void write_be32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

} // namespace

uint32_t rom_offset_of(uint32_t guest_address) {
    if (guest_address < image_guest_address || guest_address >= image_guest_address + image_size) {
        throw CartridgeError("guest address " + hex(guest_address) + " lies outside the game's image");
    }
    return guest_address - image_guest_address + image_rom_offset;
}

// The writers of a Region get their pointer here. Comparing with size_ - at, after at itself is
// checked, avoids a sum that could wrap: in a region of 16, 8 bytes at 12 fail as 8 > 4.
uint8_t* Region::at(uint32_t at, uint32_t length) {
    if (at > size_ || length > size_ - at) {
        throw CartridgeError("a write of " + std::to_string(length) + " bytes at +" + hex(at) + " passes the end of " +
                             describe(offset_, size_, name_));
    }
    return cartridge_->bytes().data() + offset_ + at;
}

Region& Region::u8(uint32_t at_offset, uint8_t value) {
    *at(at_offset, 1) = value;
    return *this;
}

Region& Region::u16(uint32_t at_offset, uint16_t value) {
    uint8_t* p = at(at_offset, 2);
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
    return *this;
}

Region& Region::u32(uint32_t at_offset, uint32_t value) {
    write_be32(at(at_offset, 4), value);
    return *this;
}

Region& Region::f32(uint32_t at_offset, float value) { return u32(at_offset, std::bit_cast<uint32_t>(value)); }

Region& Region::f64(uint32_t at_offset, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    u32(at_offset, static_cast<uint32_t>(bits >> 32));
    return u32(at_offset + 4, static_cast<uint32_t>(bits));
}

Region& Region::bytes(uint32_t at_offset, std::span<const uint8_t> data) {
    // With no data this skips the bounds check too, and memcpy is never handed a source pointer
    // that may be null.
    if (!data.empty()) std::memcpy(at(at_offset, static_cast<uint32_t>(data.size())), data.data(), data.size());
    return *this;
}

// A room of 0 means the text and a terminating zero. With a given room the text may fill it
// completely and then has no terminator, as 8 letters in a room of 8; shorter texts are followed
// by zeros.
Region& Region::text(uint32_t at_offset, const std::string& value, uint32_t room) {
    const uint32_t length = static_cast<uint32_t>(value.size());
    if (room == 0) room = length + 1;
    if (length > room) {
        throw CartridgeError("the text \"" + value + "\" does not fit its " + std::to_string(room) + " bytes in " +
                             describe(offset_, size_, name_));
    }
    uint8_t* p = at(at_offset, room);
    std::memset(p, 0, room);
    std::memcpy(p, value.data(), length);
    return *this;
}

Cartridge::Cartridge(uint32_t size, uint32_t free_start) : bytes_(size, 0), free_cursor_(free_start) {}

const Cartridge::Span* Cartridge::span_at(uint32_t offset, uint32_t* start) const {
    // upper_bound gives the first span that starts after the offset, so only the one before it can
    // cover the offset. A span at 0x100 of size 0x20 covers 0x11F but not 0x120.
    auto next = spans_.upper_bound(offset);
    if (next == spans_.begin()) return nullptr;
    auto it = std::prev(next);
    if (offset - it->first >= it->second.size) return nullptr;
    if (start) *start = it->first;
    return &it->second;
}

Region Cartridge::place(uint32_t offset, uint32_t size, const std::string& name) {
    // Once this passes, offset + size cannot wrap in the tests below.
    if (size == 0 || offset > bytes_.size() || size > bytes_.size() - offset) {
        throw CartridgeError(describe(offset, size, name) + " does not fit the " + hex(static_cast<uint32_t>(bytes_.size())) +
                             "-byte ROM");
    }
    // The span that begins at or before this one, and the first that begins after it.
    auto next = spans_.lower_bound(offset);
    // Placed spans never overlap, so checking the two neighbours is enough. Touching is allowed:
    // after [0x100, 0x140) a new span may start at 0x140.
    if (next != spans_.end() && next->first < offset + size) {
        throw CartridgeError(describe(offset, size, name) + " overlaps " +
                             describe(next->first, next->second.size, next->second.name));
    }
    if (next != spans_.begin()) {
        auto before = std::prev(next);
        if (before->first + before->second.size > offset) {
            throw CartridgeError(describe(offset, size, name) + " overlaps " +
                                 describe(before->first, before->second.size, before->second.name));
        }
    }
    spans_.emplace(offset, Span{size, name});
    return Region(*this, offset, size, name);
}

Region Cartridge::place_guest(uint32_t guest_address, uint32_t size, const std::string& name) {
    const uint32_t offset = rom_offset_of(guest_address);
    // Without this a span could run past the image into ROM that place would accept.
    if (size > image_size - (guest_address - image_guest_address)) {
        throw CartridgeError(describe(offset, size, name) + " passes the end of the game's image");
    }
    return place(offset, size, name);
}

Region Cartridge::allocate(uint32_t size, const std::string& name, uint32_t alignment) {
    // Rounds up to the alignment, which must not be zero: 0x1001 with 16 gives 0x1010.
    uint32_t offset = (free_cursor_ + alignment - 1) / alignment * alignment;
    // Skip any fixed span in the way.
    for (;;) {
        auto next = spans_.lower_bound(offset);
        uint32_t start = 0;
        // Two obstacles are possible: a span that covers the offset, and one that starts before
        // the wanted size ends. In both cases the offset moves behind the span and is tested
        // again.
        if (const Span* span = span_at(offset, &start)) {
            offset = (start + span->size + alignment - 1) / alignment * alignment;
            continue;
        }
        if (next != spans_.end() && next->first < offset + size) {
            offset = (next->first + next->second.size + alignment - 1) / alignment * alignment;
            continue;
        }
        break;
    }
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
        throw CartridgeError("no room for " + std::to_string(size) + " bytes of '" + name + "' in the ROM");
    }
    // The cursor moves past whatever was skipped, so gaps that were too small are not offered to
    // later, smaller requests.
    free_cursor_ = offset + size;
    return place(offset, size, name);
}

uint32_t Cartridge::allocate_bytes(std::span<const uint8_t> data, const std::string& name, uint32_t alignment) {
    Region region = allocate(static_cast<uint32_t>(data.size()), name, alignment);
    region.bytes(0, data);
    return region.offset();
}

void Cartridge::write_header(const std::string& internal_name, const std::string& game_code, uint8_t version) {
    Region header = place(0, 0x40, "header");
    header.u32(0x00, 0x80371240);  // z64 byte order, the usual PI timing
    header.u32(0x04, 0x0000000F);  // clock rate
    header.u32(0x08, image_guest_address);
    header.u32(0x0C, 0x00001449);  // release of the boot library
    // A name longer than 20 throws here; the loop below turns the zero fill into spaces, seven of
    // them after a 13-letter name.
    header.text(0x20, internal_name, 20);
    // Padded with spaces, as mastering tools write it.
    for (uint32_t i = static_cast<uint32_t>(internal_name.size()); i < 20; ++i) header.u8(0x20 + i, ' ');
    header.u8(0x3B, 'N');
    for (uint32_t i = 0; i < 3 && i < game_code.size(); ++i) header.u8(0x3C + i, static_cast<uint8_t>(game_code[i]));
    header.u8(0x3F, version);
}

// Only the bytes from 0x1000 up to 0x101000, or to the end of a shorter ROM, are summed, so a
// later write there leaves the stored checksum stale.
void Cartridge::seal() {
    // The boot code's checksum of its kind: six running words over the MiB after the boot code.
    constexpr uint32_t seed = 0xF8CA4DDC;
    uint32_t t1 = seed, t2 = seed, t3 = seed, t4 = seed, t5 = seed, t6 = seed;
    for (uint32_t i = 0x1000; i < 0x101000 && i + 4 <= bytes_.size(); i += 4) {
        const uint32_t d = read_be32(bytes_.data() + i);
        // An unsigned sum below its old value has wrapped, so t4 counts the carries out of t6.
        if (t6 + d < t6) ++t4;
        t6 += d;
        t3 ^= d;
        const uint32_t r = std::rotl(d, static_cast<int>(d & 0x1F));
        t5 += r;
        // t6 already includes d here, while the comparison reads t2 before its change; another
        // order gives another checksum.
        t2 ^= t2 > d ? r : (t6 ^ d);
        t1 += t5 ^ d;
    }
    write_be32(bytes_.data() + 0x10, t6 ^ t4 ^ t3);
    write_be32(bytes_.data() + 0x14, t5 ^ t2 ^ t1);
}

void Cartridge::set_data_pool(uint32_t guest_start, uint32_t guest_end) {
    pool_cursor_ = guest_start;
    pool_end_ = guest_end;
}

uint32_t Cartridge::add_data(std::span<const uint8_t> bytes, const std::string& name, uint32_t alignment) {
    const uint32_t address = (pool_cursor_ + alignment - 1) / alignment * alignment;
    // Empty data still takes one byte, as place refuses a size of 0, and so gets an address of its
    // own.
    const uint32_t size = std::max<uint32_t>(1, static_cast<uint32_t>(bytes.size()));
    if (pool_end_ == 0 || address + size > pool_end_) {
        throw CartridgeError("the game's data has no room left for '" + name + "' (" + std::to_string(size) + " bytes)");
    }
    // A fixed span in the way makes this throw; unlike allocate, the pool does not step over it.
    // The cursor moves only after success.
    place_guest(address, size, name).bytes(0, bytes);
    pool_cursor_ = address + size;
    return address;
}

uint32_t Cartridge::add_text(const std::string& value) {
    if (auto found = texts_.find(value); found != texts_.end()) return found->second;
    std::vector<uint8_t> bytes(value.begin(), value.end());
    bytes.push_back(0);
    const uint32_t address = add_data(bytes, "text \"" + value.substr(0, 24) + "\"", 1);
    texts_.emplace(value, address);
    return address;
}

bool Cartridge::write_z64(const std::string& path, std::string& error) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    // Closing flushes the stream, so the test after it also catches writes that failed late, as on
    // a full disk.
    out.close();
    if (!out) {
        error = "could not write the cartridge image " + path;
        return false;
    }
    return true;
}

} // namespace brelk::cartridge
