// Values of the game's read-only data that its code loads one by one from fixed guest
// addresses (factors, limits, angles, small tables), each placed as a span named by its role, so
// that an overlap names both roles.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "cartridge/cartridge.hpp"

namespace brelk::cartridge {

struct Constant {
    enum Kind : uint8_t { F32, F64, S32, U32, S16, U16, S8, U8 };
    uint32_t address;
    Kind kind;
    double value;
    const char* role;
};

// Places every constant of the list at its guest address.
void place_constants(Cartridge& cartridge, std::span<const Constant> constants);

// Consecutive values of one kind at a guest address, as one span.
Region place_floats(Cartridge& cartridge, uint32_t address, std::initializer_list<float> values, const std::string& name);
Region place_doubles(Cartridge& cartridge, uint32_t address, std::initializer_list<double> values, const std::string& name);
Region place_words(Cartridge& cartridge, uint32_t address, std::initializer_list<uint32_t> values, const std::string& name);
Region place_halves(Cartridge& cartridge, uint32_t address, std::initializer_list<int16_t> values, const std::string& name);
Region place_bytes(Cartridge& cartridge, uint32_t address, std::initializer_list<int8_t> values, const std::string& name);
// A zero-terminated text at a guest address, in exactly `room` bytes (0: the text and its
// terminator).
Region place_text(Cartridge& cartridge, uint32_t address, const std::string& value, const std::string& name, uint32_t room = 0);

// Texts that lie one after the other at fixed places of the game's data, each in the room up to
// the next one's place (the last in `last_room`); a text too long for its room is refused.
struct FixedText {
    uint32_t address;
    std::string text;
};
void place_texts(Cartridge& cartridge, const std::string& block, std::vector<FixedText> texts, uint32_t last_room);
// A table of text addresses at a fixed place, the texts in the data pool.
void place_text_table(Cartridge& cartridge, uint32_t address, const std::vector<std::string>& texts, const std::string& name);

} // namespace brelk::cartridge
