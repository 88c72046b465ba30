// The match flow's data besides its art: the infraction names and the penalty minutes of each
// call class, the penalty summary's and countdown's formats and colours, the referee's face-off
// dots on the larger rink, the trailing team's nearness factors, the roster's place preferences,
// the clock-digit and blinker factors, the banner's flashing times, the replay's turn, the
// line fatigue rates and the arena atmosphere's mode tables and intervals. The layouts are the
// game's; the texts and values are our own.
#include <numbers>
#include <string>

#include "cartridge/constants.hpp"
#include "cartridge/match_data.hpp"

namespace brelk::cartridge {

namespace {

constexpr double pi = std::numbers::pi;

// The infraction kinds: an ordinary check on a player without the puck, a charge, a fight, a
// hook, a trip, then the three stoppages.
const char* const infraction_names[8] = {"INTERFERENCE", "CHARGING", "FIGHTING", "HOOKING",
                                         "TRIPPING", "OFFSIDE", "ICING", "DELAY OF GAME"};

} // namespace

void add_match_flow_data(Cartridge& cartridge) {
    {
        Region names = cartridge.place_guest(0x800A70B8, 4 * 8, "infraction names");
        for (uint32_t kind = 0; kind < 8; ++kind) names.u32(4 * kind, cartridge.add_text(infraction_names[kind]));
        // A class's penalty in twentieths of the period: none for a cancelled call or a
        // stoppage, a minor (two twentieths, 30 s of a 5-minute period), a major (five).
        place_bytes(cartridge, 0x800A70B0, {0, 0, 2, 5}, "penalty time of each call class");
        // RGBA colours: the countdown box, a dark translucent panel, its white frame.
        place_words(cartridge, 0x800A70B4, {0x202080C0}, "penalty countdown box colour");
        place_words(cartridge, 0x800A70D8, {0x000040A0, 0xFFFFFFFF}, "penalty summary panel and frame colours");
    }
    place_text(cartridge, 0x800B5F64, "%d", "penalty countdown format", 4);
    place_text(cartridge, 0x800B5FBC, "%d:%d%d", "penalty time format", 8);
    place_text(cartridge, 0x800B5FC4, "#%d %s", "penalty summary player format (measured)", 12);
    place_text(cartridge, 0x800B5FD0, "%s  %s", "penalty summary call format (measured)", 8);
    place_text(cartridge, 0x800B5FD8, "#%d %s", "penalty summary player format", 8);
    place_text(cartridge, 0x800B5FE0, "%s  %s", "penalty summary call format", 8);
    place_text(cartridge, 0x800B5FE8, "%s", "penalty summary call format without a time", 4);

    const Constant flow[] = {
        {0x800B5FEC, Constant::F32, 0.999, "penalty countdown: added before the seconds are cut"},
        {0x800B5FF0, Constant::F32, 69.0, "face-off dots: far dots of the larger rink"},
        {0x800B5FF4, Constant::F32, 69.0, "face-off dots: end-zone dots of the larger rink"},
        {0x800B5FF8, Constant::F64, 1000.0, "fight: fight value below which both fighters are called"},
        {0x800B4F74, Constant::F32, pi, "replay: turn of a turned extra node"},
        {0x800B4F78, Constant::F32, 1.0, "replay: period of the recording spinner"},
        // The clock digits (M M : S S): tens of minutes of the seconds left, the seconds within
        // those ten minutes, their minutes; then the minutes again, whose rest are the seconds.
        {0x800AFC48, Constant::F64, 1.0 / 600.0, "clock digits: tens of minutes per second"},
        {0x800AFC50, Constant::F64, 600.0, "clock digits: seconds per ten minutes"},
        {0x800AFC58, Constant::F64, 1.0 / 60.0, "clock digits: minutes per second"},
        {0x800AFC60, Constant::F64, 1.0 / 60.0, "clock digits: minutes per second, again"},
        {0x800AFC68, Constant::F64, 1.0 / 60.0, "clock digits: minutes per second, once more"},
        {0x800AFC70, Constant::F64, 60.0, "HUD blinker: ticks per second"},
        {0x800AFC78, Constant::F64, 0.25, "HUD blinker: seconds hidden"},
        {0x800AFC80, Constant::F64, 0.5, "HUD blinker: seconds shown"},
        {0x800AFC88, Constant::F64, 60.0, "HUD blinker: ticks per second of its limits"},
        {0x800AFC90, Constant::F64, 30.0, "banner extra sprite: ticks shown"},
        {0x800AFC98, Constant::F64, 15.0, "banner extra sprite: ticks hidden"},
        // Line fatigue, per minute of a five-minute period.
        {0x800B6350, Constant::F32, 0.3, "fatigue: rate of a speed burst, and of rest"},
        {0x800B6354, Constant::F32, 0.6, "fatigue: rate of hard work (checks, dives, fights)"},
        {0x800B6370, Constant::F32, 0.2, "fatigue: rate of skating"},
        {0x800B63F8, Constant::F32, 0.05, "fatigue: rate of a goalie"},
        {0x800B63FC, Constant::F32, 0.5, "fatigue: rest of the lines between periods"},
        {0x800B6400, Constant::F32, 0.9, "fatigue: rest of the goalies between periods"},
    };
    place_constants(cartridge, flow);
    // How near the puck a trailing team's skater counts, by play level: a computer team behind
    // plays harder the higher its level.
    place_floats(cartridge, 0x800B5F30, {0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f}, "trailing team's nearness factors");
    // The roster positions a skater slot's record may take, in order of preference: forwards
    // (slots 0-2) the forward places first, defenders (3, 4) the defence places.
    place_bytes(cartridge, 0x800B5F48,
                {0, 1, 2, 3, 4, 1, 0, 2, 4, 3, 2, 1, 0, 3, 4, 3, 4, 0, 1, 2, 4, 3, 2, 1, 0}, "roster place preferences");

    // The arena's atmosphere: display modes 0-2 are the quiet ones (level 4), 3 and 4 the ramp
    // between quiet and loud (level 8), 5-7 the loud ones (level 12). A calm crowd sways over
    // the quiet modes, an excited one over the loud ones; the ramp runs up through 3, 4 and down
    // through 4, 3.
    place_words(cartridge, 0x800ACA28, {0, 1, 2}, "arena atmosphere: calm modes");
    place_words(cartridge, 0x800ACA34, {3, 4}, "arena atmosphere: ramp modes");
    place_words(cartridge, 0x800ACA3C, {5, 6, 7}, "arena atmosphere: excited modes");
    // A fourth event (a near miss) lasts until the excited sway first reaches its loudest mode.
    place_words(cartridge, 0x800A4400, {3}, "arena atmosphere: index limit of event 4");
    place_floats(cartridge, 0x800A4404, {0.4f, 0.8f, 0.3f, 25.0f},
                 "arena atmosphere: ramp, sway and intense sway intervals, idle cue interval");
}

} // namespace brelk::cartridge
