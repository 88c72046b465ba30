// Constants of the game's read-only data placed at their guest addresses.
#include "cartridge/constants.hpp"

#include <algorithm>

namespace brelk::cartridge {

namespace {

// Width in bytes that place_constants reserves for a kind. It has to agree with the writer chosen
// for that kind in its switch: S16 gives 2 here and is written with s16 there.
uint32_t size_of(Constant::Kind kind) {
    switch (kind) {
    case Constant::F64: return 8;
    case Constant::F32:
    case Constant::S32:
    case Constant::U32: return 4;
    case Constant::S16:
    case Constant::U16: return 2;
    case Constant::S8:
    case Constant::U8: return 1;
    }
    // Reached only when the kind is none of the listed enumerators, since each case above returns.
    return 4;
}

} // namespace

// Gives every constant a region of its own, exactly as wide as its kind and named by its role.
// Integer kinds drop the fraction towards zero, so 2.9 is stored as 2.
void place_constants(Cartridge& cartridge, std::span<const Constant> constants) {
    for (const Constant& c : constants) {
        Region region = cartridge.place_guest(c.address, size_of(c.kind), c.role);
        switch (c.kind) {
        case Constant::F32: region.f32(0, static_cast<float>(c.value)); break;
        case Constant::F64: region.f64(0, c.value); break;
        case Constant::S32: region.s32(0, static_cast<int32_t>(c.value)); break;
        case Constant::U32: region.u32(0, static_cast<uint32_t>(c.value)); break;
        case Constant::S16: region.s16(0, static_cast<int16_t>(c.value)); break;
        case Constant::U16: region.u16(0, static_cast<uint16_t>(c.value)); break;
        // The step through int8_t keeps negative values defined: -4 becomes the byte 0xFC, whereas
        // converting a negative floating-point value straight to an unsigned type is undefined.
        case Constant::S8: region.u8(0, static_cast<uint8_t>(static_cast<int8_t>(c.value))); break;
        case Constant::U8: region.u8(0, static_cast<uint8_t>(c.value)); break;
        }
    }
}

// The list's length fixes the region's size: seven floats reserve 28 bytes and land at offsets 0
// to 24. The region is returned so that the caller can go on using it.
Region place_floats(Cartridge& cartridge, uint32_t address, std::initializer_list<float> values, const std::string& name) {
    Region region = cartridge.place_guest(address, 4 * static_cast<uint32_t>(values.size()), name);
    uint32_t at = 0;
    for (float v : values) region.f32(at, v), at += 4;
    return region;
}

Region place_doubles(Cartridge& cartridge, uint32_t address, std::initializer_list<double> values, const std::string& name) {
    Region region = cartridge.place_guest(address, 8 * static_cast<uint32_t>(values.size()), name);
    uint32_t at = 0;
    for (double v : values) region.f64(at, v), at += 8;
    return region;
}

Region place_words(Cartridge& cartridge, uint32_t address, std::initializer_list<uint32_t> values, const std::string& name) {
    Region region = cartridge.place_guest(address, 4 * static_cast<uint32_t>(values.size()), name);
    uint32_t at = 0;
    for (uint32_t v : values) region.u32(at, v), at += 4;
    return region;
}

Region place_halves(Cartridge& cartridge, uint32_t address, std::initializer_list<int16_t> values, const std::string& name) {
    Region region = cartridge.place_guest(address, 2 * static_cast<uint32_t>(values.size()), name);
    uint32_t at = 0;
    for (int16_t v : values) region.s16(at, v), at += 2;
    return region;
}

// Values are signed but stored as raw bytes, so -1 is written as 0xFF.
Region place_bytes(Cartridge& cartridge, uint32_t address, std::initializer_list<int8_t> values, const std::string& name) {
    Region region = cartridge.place_guest(address, static_cast<uint32_t>(values.size()), name);
    uint32_t at = 0;
    for (int8_t v : values) region.u8(at++, static_cast<uint8_t>(v));
    return region;
}

// A room of 0 means the text plus its terminator, so "WON" reserves 4 bytes. A larger room claims
// the whole field, as 8 bytes for "Harlow".
Region place_text(Cartridge& cartridge, uint32_t address, const std::string& value, const std::string& name, uint32_t room) {
    if (room == 0) room = static_cast<uint32_t>(value.size()) + 1;
    Region region = cartridge.place_guest(address, room, name);
    region.text(0, value, room);
    return region;
}

// The list is taken by value because it is sorted here: a text's room is the distance to the next
// higher address, and only the last one needs last_room.
void place_texts(Cartridge& cartridge, const std::string& block, std::vector<FixedText> texts, uint32_t last_room) {
    std::sort(texts.begin(), texts.end(), [](const FixedText& a, const FixedText& b) { return a.address < b.address; });
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const uint32_t room = i + 1 < texts.size() ? texts[i + 1].address - texts[i].address : last_room;
        // Equality fails too, because the terminator needs a byte: in 8 bytes 7 characters fit and
        // 8 throw. Two texts at one address leave the first a room of 0, which even an empty text
        // fails.
        if (texts[i].text.size() >= room) {
            throw CartridgeError(block + " \"" + texts[i].text + "\" leaves no room for its terminator in " +
                                 std::to_string(room) + " bytes");
        }
        place_text(cartridge, texts[i].address, texts[i].text, block + " \"" + texts[i].text + "\"", room);
    }
}

// Only the 32-bit addresses returned by add_text go into the table, entry i at offset 4 * i.
void place_text_table(Cartridge& cartridge, uint32_t address, const std::vector<std::string>& texts, const std::string& name) {
    Region table = cartridge.place_guest(address, 4 * static_cast<uint32_t>(texts.size()), name);
    for (std::size_t i = 0; i < texts.size(); ++i) table.u32(4 * static_cast<uint32_t>(i), cartridge.add_text(texts[i]));
}

} // namespace brelk::cartridge
