// A cartridge image made from a readable description: bytes placed at the fixed ROM offsets from
// which the game's code reads them, assets in free space, written in z64 (big-endian) order.
#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace brelk::cartridge {

// The game's code and data image: ROM offset 0x1000 is loaded at guest address 0x80001C00 up to
// the game's zero-initialised data, so a table the game reads from its own data lies at the ROM
// offset of its guest address.
constexpr uint32_t image_rom_offset = 0x1000;
constexpr uint32_t image_guest_address = 0x80001C00;
constexpr uint32_t image_size = 0x800B8390 - image_guest_address;
// The ROM offset of a guest address inside the game's image.
uint32_t rom_offset_of(uint32_t guest_address);

class Cartridge;

// A placed span of the image, written through big-endian writers at offsets from its start. A
// write past its end is refused, naming the span.
class Region {
public:
    Region(Cartridge& cartridge, uint32_t offset, uint32_t size, std::string name)
        : cartridge_(&cartridge), offset_(offset), size_(size), name_(std::move(name)) {}

    uint32_t offset() const { return offset_; }
    uint32_t size() const { return size_; }
    const std::string& name() const { return name_; }

    Region& u8(uint32_t at, uint8_t value);
    Region& u16(uint32_t at, uint16_t value);
    Region& u32(uint32_t at, uint32_t value);
    Region& s16(uint32_t at, int16_t value) { return u16(at, static_cast<uint16_t>(value)); }
    Region& s32(uint32_t at, int32_t value) { return u32(at, static_cast<uint32_t>(value)); }
    Region& f32(uint32_t at, float value);
    // A double as the guest stores it: high word first.
    Region& f64(uint32_t at, double value);
    Region& bytes(uint32_t at, std::span<const uint8_t> data);
    // A zero-terminated text (the terminator is written when `room` leaves space for it); a text
    // longer than `room` is refused. `room` 0 means the text and its terminator.
    Region& text(uint32_t at, const std::string& value, uint32_t room = 0);

private:
    uint8_t* at(uint32_t at, uint32_t length);
    Cartridge* cartridge_;
    uint32_t offset_;
    uint32_t size_;
    std::string name_;
};

class Cartridge {
public:
    // `size` is the ROM's size in bytes; assets are allocated from `free_start` upwards.
    explicit Cartridge(uint32_t size = 16u << 20, uint32_t free_start = 0x100000);

    // A span at a fixed ROM offset. Spans never overlap: a second span over any byte of a first
    // is refused with a message naming both.
    Region place(uint32_t offset, uint32_t size, const std::string& name);
    // A span at the ROM offset of a guest address of the game's image.
    Region place_guest(uint32_t guest_address, uint32_t size, const std::string& name);
    // Free space for `size` bytes, aligned, placed and named.
    Region allocate(uint32_t size, const std::string& name, uint32_t alignment = 16);
    // Places `data` in free space; returns its ROM offset.
    uint32_t allocate_bytes(std::span<const uint8_t> data, const std::string& name, uint32_t alignment = 16);

    // The header: the z64 magic, clock rate, entry point, release, the 20-character internal
    // name, the game code and version.
    void write_header(const std::string& internal_name, const std::string& game_code, uint8_t version);
    // The header's two checksum words over the first MiB after the boot code, as the usual boot
    // code computes them; the last step, once every byte is in place.
    void seal();

    // The named spans, by ROM offset.
    struct Span {
        uint32_t size;
        std::string name;
    };
    const std::map<uint32_t, Span>& spans() const { return spans_; }
    // The span holding a ROM offset, or null.
    const Span* span_at(uint32_t offset, uint32_t* start = nullptr) const;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    // Free room in the game's own data for what its tables point at (texts, glyph tables, small
    // textures), shared by every domain: each piece is placed as a span of its own.
    void set_data_pool(uint32_t guest_start, uint32_t guest_end);
    // Places the bytes in that room, aligned; returns their guest address.
    uint32_t add_data(std::span<const uint8_t> bytes, const std::string& name, uint32_t alignment = 8);
    // A zero-terminated text there; the same text is placed once.
    uint32_t add_text(const std::string& value);
    // Writes the image in z64 order; false with `error` set when the file cannot be written.
    bool write_z64(const std::string& path, std::string& error) const;

private:
    std::vector<uint8_t> bytes_;
    std::map<uint32_t, Span> spans_;
    uint32_t free_cursor_;
    uint32_t pool_cursor_ = 0;
    uint32_t pool_end_ = 0;
    std::map<std::string, uint32_t> texts_;
};

// A cartridge description could not be built (an overlap, a write out of bounds, a full ROM).
class CartridgeError : public std::exception {
public:
    explicit CartridgeError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace brelk::cartridge
