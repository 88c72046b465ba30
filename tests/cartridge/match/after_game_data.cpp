// What the screens after a period read besides their art: the statistics pages' labels and
// number formats, the practice card's rating thresholds and the board's turn. The layouts are the
// game's; the texts and values are our own, each short enough for the room the game gives it
// (the builder refuses a text that runs into the next datum).
#include <string>
#include <utility>
#include <vector>

#include "cartridge/constants.hpp"
#include "cartridge/match_data.hpp"

namespace brelk::cartridge {

void add_after_game_data(Cartridge& cartridge) {
    const std::vector<std::pair<uint32_t, std::string>> texts = {
        // Game summary: goals, shots and hits of each team.
        {0x800B56A8, "GOALS %d"}, {0x800B56B4, "SHOTS %d"}, {0x800B56C0, "HITS %d"},
        {0x800B56D0, "GOALS %d"}, {0x800B56DC, "SHOTS %d"}, {0x800B56E8, "HITS %d"},
        // Player card: the period (or overtime), this game's figures, then this series'.
        {0x800B570C, "PERIOD %d"}, {0x800B5718, "OVERTIME"},
        {0x800B5724, "GOALS"}, {0x800B572C, "%d"}, {0x800B5730, "ASSISTS"}, {0x800B5738, "%d"},
        {0x800B573C, "PTS"}, {0x800B5740, "%d"}, {0x800B5744, "SHOTS"}, {0x800B574C, "%d"},
        {0x800B5750, "THIS GAME"}, {0x800B575C, "G %d"}, {0x800B5768, "A %d"}, {0x800B5774, "P %d"}, {0x800B5780, "S %d"},
        // Career record.
        {0x800B57A4, "WON"}, {0x800B57AC, "LOST"}, {0x800B57B4, "TIED"}, {0x800B57BC, "GAMES"}, {0x800B57C4, "SOG"},
        {0x800B57C8, "GOALS"}, {0x800B57D0, "ASSISTS"}, {0x800B57D8, "POINTS"}, {0x800B57E0, "+/-"},
        {0x800B57E4, "%u"}, {0x800B57E8, "%u"}, {0x800B57EC, "%u"}, {0x800B57F0, "%u"}, {0x800B57F4, "%u"},
        {0x800B57F8, "%u"}, {0x800B57FC, "%u"}, {0x800B5800, "%u"}, {0x800B5804, "%d"},
        // Series record, the ladder's stages and the playoffs.
        {0x800B5830, "WON"}, {0x800B5838, "LOST"}, {0x800B5840, "TIED"}, {0x800B5848, "GOALS"}, {0x800B5850, "ASSISTS"},
        {0x800B5858, "POINTS"}, {0x800B5860, "+/-"}, {0x800B5864, "%d"}, {0x800B5868, "%d"}, {0x800B586C, "%d"},
        {0x800B5870, "%u"}, {0x800B5874, "%u"}, {0x800B5878, "%u"}, {0x800B587C, "%d"}, {0x800B5880, "LADDER"},
        {0x800B588C, "%s %d/%d"}, {0x800B5898, "PLAYOFFS"}, {0x800B58A4, "ROUND"}, {0x800B58AC, "%d-%d"},
        {0x800B58B4, "TOTAL"}, {0x800B58C0, "%d-%d"},
        // Ladder: the next opponent.
        {0x800B58E0, "NEXT"}, {0x800B58E8, "OPPONENT"},
        // Record against teams played by users.
        {0x800B5904, "WON"}, {0x800B590C, "LOST"}, {0x800B5914, "TIED"}, {0x800B591C, "GAMES"},
        {0x800B5924, "%u"}, {0x800B5928, "%u"}, {0x800B592C, "%u"}, {0x800B5930, "%u"},
        // The last page: the game over, or the next period.
        {0x800B5938, "GAME"}, {0x800B5940, "OVER"}, {0x800B5948, "FINAL"}, {0x800B5950, "PERIOD"}, {0x800B5958, "END"},
        {0x800B595C, "NEXT %d"}, {0x800B5968, "OVERTIME"}, {0x800B5974, "%d"}, {0x800B5978, "%d"},
        // Practice card.
        {0x800B5990, "GOALS"}, {0x800B5998, "%d"}, {0x800B599C, "ASSISTS"}, {0x800B59A4, "%d"}, {0x800B59A8, "PTS"},
        {0x800B59AC, "%d"}, {0x800B59B0, "SHOTS"}, {0x800B59B8, "%d"}, {0x800B59BC, "SCORE"}, {0x800B59C4, "%d"},
        {0x800B59C8, "%d - %d"}, {0x800B59D4, "%d"},
    };
    for (const auto& [address, text] : texts) place_text(cartridge, address, text, "statistics text");
    // The practice card's rating: shot differences at most t0, t1, t2 give the first three
    // pictures, by style and practice mode.
    Region thresholds = cartridge.place_guest(0x800A6768, 18, "practice rating thresholds");
    for (uint32_t i = 0; i < 6; ++i) thresholds.u8(3 * i, static_cast<uint8_t>(-4)).u8(3 * i + 1, 0).u8(3 * i + 2, 4);
    // The board's turn: half a turn a page, which brings the board's other face (the slot the
    // next page is drawn into) round to the camera, in about a second.
    const Constant board[] = {
        {0x800B5B00, Constant::F64, 3.14159265358979, "statistics board: second turn step"},
        {0x800B5B08, Constant::F64, 3.14159265358979, "statistics board: first turn step"},
        {0x800B5C24, Constant::F32, 3.0, "statistics board: turn rate"},
    };
    place_constants(cartridge, board);
}

} // namespace brelk::cartridge
