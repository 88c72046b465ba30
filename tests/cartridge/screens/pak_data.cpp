// The Controller Pak screens: the texts of the manager (the pak's notes), of the data screen (a
// user entry's statistics pages and the pair records) and of the error dialog, the character
// table that turns a note's name into text, the data screen's hidden button sequence, and the
// series facts its pages show. The layouts are the game's; the texts and values are our own.
#include <cstdint>

#include "cartridge/constants.hpp"
#include "cartridge/screen_data.hpp"

namespace brelk::cartridge {

void add_pak_screen_data(Cartridge& cartridge) {
    // Note names are in the pak's own character set: 0x0F a space, 0x10-0x19 the digits,
    // 0x1A-0x33 the letters, then punctuation.
    Region characters = cartridge.place_guest(0x800A3344, 256, "pak character table");
    characters.u8(0x0F, ' ');
    for (uint32_t d = 0; d < 10; ++d) characters.u8(0x10 + d, static_cast<uint8_t>('0' + d));
    for (uint32_t l = 0; l < 26; ++l) characters.u8(0x1A + l, static_cast<uint8_t>('A' + l));
    const char punctuation[] = "!\"#'*+,-./:=?@";
    for (uint32_t p = 0; p + 1 < sizeof punctuation; ++p) characters.u8(0x34 + p, static_cast<uint8_t>(punctuation[p]));

    place_texts(cartridge, "pak manager",
                {{0x800A9BD8, "PAK %d"},
                 {0x800A9BE4, "%d NOTE%c  %d PAGES FREE"},
                 {0x800A9C0C, "%d"},
                 {0x800A9C10, "L+R: DELETE A NOTE"},
                 {0x800A9C28, "DELETE NOTE?"},
                 {0x800A9C38, "NO"},
                 {0x800A9C3C, "YES"},
                 {0x800A9C40, "NO"},
                 {0x800A9C44, "YES"}},
                4);

    place_texts(cartridge, "pak data screen",
                {// the alternative page (Z held), its first block after the hidden sequence
                 {0x800A9860, "---"},
                 {0x800A986C, "PAIRS"},
                 {0x800A9874, "EXTRA"},
                 {0x800A987C, "FIGHTS"},
                 {0x800A9884, "%d-%d"},
                 {0x800A9890, "PENALTIES"},
                 {0x800A989C, "%d-%d"},
                 {0x800A98A8, "HAT TRICK"},
                 {0x800A98B4, "%d"},
                 {0x800A98B8, "TIME ON ICE"},
                 {0x800A98C8, "%d:%02d"},
                 {0x800A98D0, "BEST WIN"},
                 {0x800A98E0, "%d"},
                 {0x800A98E8, "WORST LOSS"},
                 {0x800A98F8, "%d"},
                 {0x800A9900, "MOST GOALS"},
                 {0x800A990C, "%d"},
                 {0x800A9914, "MOST SHOTS"},
                 {0x800A9920, "%d"},
                 {0x800A9928, "SHUTOUTS"},
                 {0x800A9938, "%d"},
                 {0x800A9940, "HITS"},
                 {0x800A994C, "%d"},
                 {0x800A9954, "STEALS"},
                 {0x800A9964, "%d"},
                 // the main page
                 {0x800A996C, "CAREER"},
                 {0x800A9980, "GAMES"},
                 {0x800A9988, "%d-%d-%d %d"},
                 {0x800A999C, "VS USERS"},
                 {0x800A99A8, "%d-%d-%d %d"},
                 {0x800A99BC, "OVERTIME"},
                 {0x800A99C8, "%d-%d-%d"},
                 {0x800A99D8, "PLAYED"},
                 {0x800A99E0, "%d"},
                 {0x800A99E4, "SHOTS"},
                 {0x800A99F4, "%d"},
                 {0x800A99F8, "GOALS"},
                 {0x800A9A00, "%d"},
                 {0x800A9A04, "ASSISTS"},
                 {0x800A9A0C, "%d"},
                 {0x800A9A10, "POINTS"},
                 {0x800A9A18, "%d"},
                 {0x800A9A1C, "GOAL DIFF"},
                 {0x800A9A28, "%d"},
                 {0x800A9A2C, "SEASONS"},
                 {0x800A9A3C, "DIV  GRP  CUP"},
                 {0x800A9A54, "%d"},
                 {0x800A9A60, "%d    %d    %d"},
                 {0x800A9A70, "SERIES"},
                 {0x800A9A80, "STAGE"},
                 {0x800A9A8C, "GAMES"},
                 {0x800A9A9C, "RECORD"},
                 {0x800A9AB0, "%d-%d-%d %d"},
                 {0x800A9AC4, "%d DONE %d LEFT"},
                 {0x800A9AD8, "GF %d  GA %d  DIFF %d"},
                 {0x800A9B00, "CUP"},
                 {0x800A9B10, "ROUND"},
                 {0x800A9B1C, "%d %d %d-%d"},
                 {0x800A9B34, "GF %d  GA %d  DIFF %d"},
                 {0x800A9B5C, "NONE"},
                 {0x800A9B64, "L+R: DELETE USER"},
                 // the pair records and the screen's header and question
                 {0x800A9B7C, "HEAD TO HEAD"},
                 {0x800A9B90, "%s-%s"},
                 {0x800A9B98, "%d-%d-%d %d"},
                 {0x800A9BAC, "PAK %d"},
                 {0x800A9BB8, "DELETE USER?"},
                 {0x800A9BC8, "NO"},
                 {0x800A9BCC, "YES"},
                 {0x800A9BD0, "NO"},
                 {0x800A9BD4, "YES"}},
                4);
    // Z with the four C buttons, in the order up, down, left, right, then Z alone.
    place_halves(cartridge, 0x800A3464, {0x2008, 0x2004, 0x2002, 0x2001, 0x2000}, "pak data screen hidden sequence");
    // The series facts of a user's page: the games of a series of kinds 1-3, the round titles of
    // a bracket (the last also the label of a block without a series) and the series' names.
    place_bytes(cartridge, 0x800A3444, {16, 12, 10}, "games of a series by kind");
    place_text_table(cartridge, 0x800A3448,
                     {"QUARTER FINAL", "SEMI FINAL", "FINAL", "CHAMPIONSHIP", "PLAYOFFS", "TOURNAMENT", "LADDER"},
                     "playoff round titles and series names");

    place_texts(cartridge, "pak error dialog",
                {{0x800A9570, "PAK %d"},
                 {0x800A9580, "NO PAK FOUND"},
                 {0x800A9594, "INSERT A PAK"},
                 {0x800A95AC, "A NEW PAK WAS INSERTED"},
                 {0x800A95C8, "CHECK THE PAK"},
                 {0x800A95E8, "THE PAK NEEDS REPAIR"},
                 {0x800A9604, "TRY ANOTHER PAK"},
                 {0x800A961C, "NO CONTROLLER"},
                 {0x800A9630, "CHECK THE CONTROLLER"},
                 {0x800A9648, "PAK NOT READY"},
                 {0x800A9658, "REMOVE AND INSERT"},
                 {0x800A9670, "BAD NOTE %d"},
                 {0x800A967C, "THE NOTE IS DAMAGED"},
                 {0x800A9698, "NOT ENOUGH PAGES"},
                 {0x800A96B0, "%d PAGES NEEDED"},
                 {0x800A96C0, "DELETE A NOTE"},
                 {0x800A96D8, "TO MAKE ROOM"},
                 {0x800A96E8, "NO FREE NOTE"},
                 {0x800A9700, "THE PAK IS FULL"},
                 {0x800A9714, "DELETE A NOTE"},
                 {0x800A972C, "TO MAKE ROOM"},
                 {0x800A973C, "WRONG PAK"},
                 {0x800A9754, "CHECK THE PAK"},
                 {0x800A976C, "PAK ERROR"},
                 {0x800A977C, "CHECK THE PAK"},
                 {0x800A9794, "ERROR %d"},
                 {0x800A97A0, "CHECK THE PAK"},
                 {0x800A97B8, "A: TRY AGAIN"},
                 {0x800A97D0, "L+R: GO ON WITHOUT"}},
                24);
}

} // namespace brelk::cartridge
