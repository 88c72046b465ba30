// What the game's text drawing reads: the colour entries, the ten font records with their glyph
// tables and 4-bit intensity textures, and the credits. The layouts are the game's; the colours,
// the glyph art and the credits are our own.
#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

namespace {

constexpr uint32_t colour_table = 0x8009F3A4;
constexpr uint32_t colour_entries = 32;
constexpr uint32_t font_table = 0x800A3258;
constexpr uint32_t font_count = 10;
constexpr uint32_t credits_table = 0x800A3540;
constexpr uint32_t credits_entries = 37;

// The glyphs' 5x7 shapes, one row of five bits per byte, for the characters the game prints;
// a character without a shape here gets a box.
struct Shape {
    char ch;
    uint8_t rows[7];
};
constexpr Shape shapes[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}}, {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'\'', {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}}, {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
};

// The font texture: 16 cells of 8x8 texels per row, six rows, from the space on; 4 bits per texel.
constexpr uint32_t cell = 8, columns = 16, texture_width = cell * columns, texture_height = cell * 6;

std::vector<uint8_t> font_texture() {
    std::vector<uint8_t> texels(texture_width * texture_height / 2, 0);
    auto set_texel = [&](uint32_t x, uint32_t y, uint8_t intensity) {
        const uint32_t i = y * texture_width + x;
        texels[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? intensity << 4 : intensity);
    };
    for (uint32_t ch = 33; ch < 127; ++ch) {
        const uint32_t index = ch - 32, x0 = (index % columns) * cell, y0 = (index / columns) * cell;
        const char upper = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        const Shape* shape = nullptr;
        for (const Shape& s : shapes) shape = s.ch == upper ? &s : shape;
        for (uint32_t row = 0; row < 7; ++row) {
            // Lower-case letters are the capitals a row lower and a step dimmer.
            const uint8_t bits = shape ? shape->rows[row] : (row == 0 || row == 6 ? 0x1F : 0x11);
            const uint32_t y = y0 + row + (upper != static_cast<char>(ch) && row < 6 ? 1 : 0);
            for (uint32_t column = 0; column < 5; ++column) {
                if (bits & (0x10 >> column)) set_texel(x0 + 1 + column, y, upper != static_cast<char>(ch) ? 0xC : 0xF);
            }
        }
    }
    return texels;
}

std::vector<uint8_t> glyph_table() {
    std::vector<uint8_t> table(8 * 95, 0);
    auto put16 = [&](uint32_t at, int16_t value) {
        table[at] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
        table[at + 1] = static_cast<uint8_t>(value);
    };
    for (uint32_t index = 0; index < 95; ++index) {
        const int16_t s0 = static_cast<int16_t>((index % columns) * cell), t0 = static_cast<int16_t>((index / columns) * cell);
        // The space has no texels (t1 0): the pen moves by its width.
        put16(8 * index, s0);
        put16(8 * index + 2, t0);
        put16(8 * index + 4, static_cast<int16_t>(s0 + 7));
        put16(8 * index + 6, index == 0 ? int16_t{0} : static_cast<int16_t>(t0 + 8));
    }
    return table;
}

struct Credit {
    const char* image;  // nullptr for a heading
    const char* first;
    const char* second;
};

} // namespace

void add_text_data(Cartridge& cartridge) {
    // Colour entries, two RGBA colours each (top and bottom of a glyph): white, the greys, the
    // menu yellows and oranges, the team reds and blues, and so on round a palette.
    const uint32_t palette[][2] = {
        {0xFFFFFFFF, 0xFFFFFFFF}, {0xC0C0C0FF, 0x808080FF}, {0xFFFF00FF, 0xFFA000FF}, {0xFF4040FF, 0xA00000FF},
        {0x60A0FFFF, 0x2040C0FF}, {0x40FF40FF, 0x00A000FF}, {0xFFFFFFFF, 0xA0A0A0FF}, {0xFFE080FF, 0xC08020FF},
    };
    Region colours = cartridge.place_guest(colour_table, 8 * colour_entries, "text colours");
    for (uint32_t n = 0; n < colour_entries; ++n) {
        colours.u32(8 * n, palette[n % std::size(palette)][0]).u32(8 * n + 4, palette[n % std::size(palette)][1]);
    }

    const uint32_t texture = cartridge.add_data(font_texture(), "font texture");
    const uint32_t glyphs = cartridge.add_data(glyph_table(), "glyph table");
    Region fonts = cartridge.place_guest(font_table, 16 * font_count, "font records");
    for (uint32_t n = 0; n < font_count; ++n) {
        fonts.u32(16 * n, glyphs).u32(16 * n + 4, texture).s16(16 * n + 8, texture_width).s16(16 * n + 10, texture_height);
        // The larger fonts space their lines and glyphs wider.
        fonts.s16(16 * n + 12, static_cast<int16_t>(10 + n / 3)).s16(16 * n + 14, static_cast<int16_t>(n % 3 == 2 ? 2 : 1));
    }

    const Credit credits[] = {
        {nullptr, "BRELK 64", "A HOCKEY GAME"},
        {nullptr, "PROGRAMMING", ""},
        {"CRED_PRG1", "LEAD PROGRAMMER", "M. LINDQVIST"},
        {"CRED_PRG2", "GAME PLAY", "A. FORSYTH"},
        {"CRED_PRG3", "GRAPHICS ENGINE", "K. TREMBLAY"},
        {"CRED_PRG4", "AUDIO DRIVER", "J. NOVAK"},
        {nullptr, "ART", ""},
        {"CRED_ART1", "PLAYER MODELS", "S. OLSEN"},
        {"CRED_ART2", "ARENAS", "P. DUBOIS"},
        {"CRED_ART3", "ANIMATION", "R. EKLUND"},
        {nullptr, "SOUND", ""},
        {"CRED_SND1", "MUSIC", "T. HALVORSEN"},
        {"CRED_SND2", "EFFECTS", "D. GAGNON"},
        {"CRED_SND3", "ANNOUNCER", "B. MACLEOD"},
        {nullptr, "PRODUCTION", ""},
        {"CRED_PRD1", "PRODUCER", "E. VIRTANEN"},
        {"CRED_PRD2", "DESIGN", "C. SORENSEN"},
        {"CRED_PRD3", "TESTING", "THE TEST TEAM"},
        {nullptr, "THANKS", "TO ALL OUR FANS"},
    };
    Region table = cartridge.place_guest(credits_table, 12 * credits_entries, "credits");
    for (uint32_t i = 0; i < credits_entries; ++i) {
        const Credit& credit = credits[i % std::size(credits)];
        table.u32(12 * i, credit.image ? cartridge.add_text(credit.image) : 0)
            .u32(12 * i + 4, cartridge.add_text(credit.first))
            .u32(12 * i + 8, cartridge.add_text(credit.second));
    }
}

} // namespace brelk::cartridge
