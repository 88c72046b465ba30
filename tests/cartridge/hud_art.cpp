// The match's screen art: the clock, period and score sprites of the HUD frame and the period
// banner, the flashing overtime sign, the on-screen messages' frames, each user's panel, fight
// bar and off-screen arrows, the fight's display, and the names the game looks them up by. The tables' layouts are the
// game's; the pictures, their places and names are ours.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cartridge/match_art.hpp"
#include "cartridge/match_scene.hpp"

namespace brelk::cartridge::art {

namespace {

// The sprites' per-frame routines, by the game's addresses.
constexpr uint32_t clock_digit = 0x80050258, clock_digit_paused = 0x800506DC;
constexpr uint32_t period_image = 0x80050020, period_image_paused = 0x80050508;
constexpr uint32_t score_digit = 0x800505D4;
// The score digit's flags: the side whose score it shows and whether it is the tens.
constexpr uint32_t left_side = 0x10, tens = 0x01;

struct Rgb {
    uint32_t r, g, b;
};
uint16_t shade(const Rgb& c, float f, bool opaque = true) {
    auto ch = [&](uint32_t v) { return static_cast<uint32_t>(std::clamp(static_cast<float>(v) * f, 0.0f, 255.0f)); };
    return rgba5551(ch(c.r), ch(c.g), ch(c.b), opaque);
}
// The users' colours, as the game's own user colour table orders them: red, blue, yellow, green.
constexpr Rgb user_colours[4] = {{232, 48, 40}, {48, 96, 232}, {240, 208, 40}, {48, 192, 72}};
constexpr uint16_t clear = 0;

// A digit of the scoreboard clock: amber segments lit on a dark cell, brighter at the top; the
// blank digit is the cell alone.
std::function<uint16_t(uint32_t, uint32_t)> clock_digit_image(uint32_t digit, uint32_t w, uint32_t h) {
    return [=](uint32_t x, uint32_t y) -> uint16_t {
        const float f = 1.0f - 0.35f * static_cast<float>(y) / static_cast<float>(h);
        if (digit < 10 && x >= 1 && x + 1 < w && y >= 1 && y + 1 < h && digit_lit(digit, x - 1, y - 1, w - 2, h - 2, 2))
            return shade({255, 176, 32}, f);
        return ((x + y) & 1) ? rgba5551(24, 20, 16) : rgba5551(36, 30, 24);
    };
}
// A score digit: white with a blue shadow below and right, clear around.
std::function<uint16_t(uint32_t, uint32_t)> score_digit_image(uint32_t digit, uint32_t w, uint32_t h) {
    auto lit = [=](uint32_t x, uint32_t y) { return x < w - 1 && y < h - 1 && digit_lit(digit, x, y, w - 1, h - 1, 2); };
    return [=](uint32_t x, uint32_t y) -> uint16_t {
        if (lit(x, y)) return shade({255, 255, 255}, 1.0f - 0.3f * static_cast<float>(y) / static_cast<float>(h));
        if (x > 0 && y > 0 && lit(x - 1, y - 1)) return rgba5551(24, 40, 120);
        return clear;
    };
}
// Text in a colour over a ground: the glyphs lit from `top` at the top to `bottom` below, with a
// dark outline so that they read over the ice.
std::function<uint16_t(uint32_t, uint32_t)> lettering(const TextMask& text, Rgb top, Rgb bottom,
                                                      std::function<uint16_t(uint32_t, uint32_t)> ground) {
    return [=](uint32_t x, uint32_t y) -> uint16_t {
        const uint8_t v = text.at(x, y);
        if (v != 0) {
            const float t = text.height > 1 ? static_cast<float>(y) / static_cast<float>(text.height - 1) : 0.0f;
            const Rgb c{static_cast<uint32_t>(top.r + (static_cast<float>(bottom.r) - top.r) * t),
                        static_cast<uint32_t>(top.g + (static_cast<float>(bottom.g) - top.g) * t),
                        static_cast<uint32_t>(top.b + (static_cast<float>(bottom.b) - top.b) * t)};
            return shade(c, static_cast<float>(v) / 15.0f);
        }
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (text.at(x + static_cast<uint32_t>(dx), y + static_cast<uint32_t>(dy)) != 0) return rgba5551(16, 16, 24);
            }
        }
        return ground(x, y);
    };
}
// Two lines of text in one field, each centred.
TextMask two_lines(const Cartridge& cartridge, const std::string& first, const std::string& second, uint32_t w, uint32_t h) {
    if (second.empty()) return text_mask(cartridge, first, w, h);
    TextMask a = text_mask(cartridge, first, w, h / 2), b = text_mask(cartridge, second, w, h - h / 2);
    TextMask m{w, h, std::vector<uint8_t>(w * h, 0)};
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) m.intensity[y * w + x] = y < h / 2 ? a.at(x, y) : b.at(x, y - h / 2);
    }
    return m;
}
// A panel: a translucent blue field with a lighter border and a checker band along its foot.
std::function<uint16_t(uint32_t, uint32_t)> panel_ground(uint32_t w, uint32_t h, Rgb colour) {
    return [=](uint32_t x, uint32_t y) -> uint16_t {
        if (x == 0 || y == 0 || x + 1 == w || y + 1 == h) return shade(colour, 1.2f);
        if (y + 4 >= h && ((x / 2 + y / 2) & 1)) return shade(colour, 0.8f);
        return shade(colour, 0.45f + 0.35f * static_cast<float>(y) / static_cast<float>(h));
    };
}
std::function<uint16_t(uint32_t, uint32_t)> clear_ground() {
    return [](uint32_t, uint32_t) -> uint16_t { return clear; };
}
// The clock's colon, two lit squares at column x of a ground.
std::function<uint16_t(uint32_t, uint32_t)> with_colon(std::function<uint16_t(uint32_t, uint32_t)> ground, uint32_t x0,
                                                       uint32_t y0, uint32_t h) {
    return [=](uint32_t x, uint32_t y) -> uint16_t {
        if (x >= x0 && x < x0 + 2 && ((y >= y0 + h / 4 && y < y0 + h / 4 + 2) || (y >= y0 + 3 * h / 4 - 2 && y < y0 + 3 * h / 4)))
            return rgba5551(255, 176, 32);
        return ground(x, y);
    };
}

void add_clock_and_scores(Cartridge& cartridge, AssetPlan& plan) {
    std::vector<std::string> clock, scores;
    for (uint32_t d = 0; d <= 10; ++d) {
        clock.push_back(d < 10 ? "CLK" + std::to_string(d) : "CLKBL");
        screen_rgba16(plan, clock.back(), 8, 12, clock_digit_image(d, 8, 12));
    }
    for (uint32_t d = 0; d < 10; ++d) {
        scores.push_back("SCR" + std::to_string(d));
        screen_rgba16(plan, scores.back(), 12, 16, score_digit_image(d, 12, 16));
    }
    const char* periods[4][2] = {{"PER1", "1ST"}, {"PER2", "2ND"}, {"PER3", "3RD"}, {"PEROT", "OT"}};
    std::vector<std::string> period_names;
    for (const auto& p : periods) {
        period_names.push_back(p[0]);
        screen_rgba16(plan, p[0], 28, 12, lettering(text_mask(cartridge, p[1], 28, 12), {255, 255, 255}, {176, 200, 255}, clear_ground()));
    }
    place_name_table(cartridge, 0x800A5FF0, clock, "clock digit names");
    place_name_table(cartridge, 0x800A601C, scores, "score digit names");
    place_name_table(cartridge, 0x800A6044, period_names, "period names");

    // The HUD frame at the top of the screen (the game puts it 4 lower): a dark panel with the
    // clock's colon, the minutes and the seconds, and the period beside them.
    screen_rgba16(plan, "HUDCLOCK", 88, 20, with_colon(panel_ground(88, 20, {40, 56, 120}), 26, 4, 12));
    const uint32_t hud = cartridge.add_text("HUDCLOCK"), banner = cartridge.add_text("BANNER");
    const uint32_t blank = cartridge.add_text("CLKBL"), first_period = cartridge.add_text("PER1"), zero = cartridge.add_text("SCR0");
    auto sprite = [](uint32_t name, int16_t x, int16_t y, uint32_t routine = 0, uint32_t argument = 0) {
        SpriteDef d{name, x, y};
        d.callback = routine, d.argument = argument;
        return d;
    };
    place_sprite_table(cartridge, 0x800A61D4,
                       {sprite(hud, 116, 6), sprite(blank, 124, 10, clock_digit, 1), sprite(blank, 133, 10, clock_digit, 2),
                        sprite(blank, 146, 10, clock_digit, 3), sprite(blank, 155, 10, clock_digit, 4),
                        sprite(first_period, 168, 10, period_image)},
                       "HUD frame");

    // The banner across the lower screen: both teams' logos (the game puts the team's short
    // name and the suffix in entries 1 and 4, naming the logo of the team's own images), their
    // scores, the clock and the period, each hidden while the game is paused.
    screen_rgba16(plan, "BANNER", 192, 40, with_colon(panel_ground(192, 40, {24, 40, 104}), 87, 6, 12));
    place_sprite_table(cartridge, 0x800A6054,
                       {sprite(banner, 64, 168), sprite(banner, 68, 172), sprite(zero, 104, 180, score_digit, left_side | tens),
                        sprite(zero, 116, 180, score_digit, left_side), sprite(banner, 220, 172), sprite(zero, 172, 180, score_digit, tens),
                        sprite(zero, 184, 180, score_digit, 0), sprite(blank, 135, 174, clock_digit_paused, 1),
                        sprite(blank, 143, 174, clock_digit_paused, 2), sprite(blank, 155, 174, clock_digit_paused, 3),
                        sprite(blank, 163, 174, clock_digit_paused, 4), sprite(first_period, 137, 190, period_image_paused)},
                       "period banner");
    // The suffix after each team's short name: the logo of the team's image asset.
    place_texts(cartridge, "banner team suffix", {{0x800AFB18, "LOGO"}, {0x800AFB20, "LOGO"}}, 8);
    // The sign that flashes at the start of overtime.
    const uint32_t ow = 144, oh = 20;
    screen_rgba16(plan, "OVERTIME", ow, oh, lettering(text_mask(cartridge, "OVERTIME", ow, oh, 2), {255, 240, 96}, {255, 96, 32}, clear_ground()));
    place_texts(cartridge, "overtime sign name", {{0x800AFB28, "OVERTIME"}}, 12);
}

// The on-screen messages: each kind's frames, the text flashing through colours. Kinds 0-3
// drop from above a user's panel (64 wide, so that user 3's stays on the screen), kind 4 sweeps
// across at 64 wide and kind 5 at 96.
void add_messages(Cartridge& cartridge, AssetPlan& plan) {
    struct Kind {
        uint32_t table, frames, width, height, scale;
        const char* first;
        const char* second;
    };
    const Kind kinds[6] = {
        {0x800A6294, 4, 64, 16, 1, "BIG", "SHOT"}, {0x800A62A4, 5, 64, 16, 1, "HAT", "TRICK"},
        {0x800A62B8, 7, 64, 16, 1, "BIG", "HIT!"}, {0x800A62D4, 4, 64, 16, 1, "GOAL!", ""},
        {0x800A62E4, 2, 64, 16, 1, "CHECK!", ""},  {0x800A62EC, 2, 96, 20, 2, "GOAL!", ""},
    };
    const Rgb cycle[7] = {{255, 255, 255}, {255, 224, 64}, {255, 128, 32}, {255, 64, 64}, {96, 160, 255}, {96, 255, 128}, {224, 128, 255}};
    for (uint32_t k = 0; k < 6; ++k) {
        const Kind& kind = kinds[k];
        const TextMask text = kind.scale == 1 ? two_lines(cartridge, kind.first, kind.second, kind.width, kind.height)
                                              : text_mask(cartridge, kind.first, kind.width, kind.height, kind.scale);
        std::vector<std::string> names;
        for (uint32_t f = 0; f < kind.frames; ++f) {
            char name[16];
            std::snprintf(name, sizeof name, "MSG%u_%u", k, f);
            names.push_back(name);
            const Rgb top = cycle[(f + k) % 7], bottom = cycle[(f + k + 2) % 7];
            screen_rgba16(plan, name, kind.width, kind.height, lettering(text, top, bottom, clear_ground()));
        }
        place_name_table(cartridge, kind.table, names, "message " + std::to_string(k) + " frames");
    }
}

// An arrow at the screen's edge pointing out towards the user's player: a wedge in the user's
// colour with the user's number.
std::function<uint16_t(uint32_t, uint32_t)> arrow_image(const Cartridge& cartridge, uint32_t user, int direction) {
    const TextMask number = text_mask(cartridge, std::to_string(user + 1), 32, 32);
    const Rgb c = user_colours[user];
    return [=](uint32_t x, uint32_t y) -> uint16_t {
        // Coordinates along (a) and across (b) the arrow, pointing to +a.
        const float u = (static_cast<float>(x) - 15.5f) / 16.0f, v = (static_cast<float>(y) - 15.5f) / 16.0f;
        const float a = direction == 0 ? u : direction == 1 ? -u : direction == 2 ? -v : v;
        const float b = direction < 2 ? v : u;
        const bool inside = a > -0.9f && std::abs(b) < 0.45f * (1.0f - a);
        if (number.at(x, y) != 0 && inside) return rgba5551(255, 255, 255);
        if (inside) return shade(c, 0.7f + 0.3f * (a + 1.0f) * 0.5f);
        return clear;
    };
}

// Each user's panel, fight bar and arrows, and the names of its marker's colours.
void add_user_panels(Cartridge& cartridge, AssetPlan& plan) {
    Region names = cartridge.place_guest(0x800A5750, 44 * 4, "user marker and panel names");
    const char* edges[4] = {"R", "L", "U", "D"};
    for (uint32_t u = 0; u < 4; ++u) {
        const std::string n = std::to_string(u + 1);
        for (int e = 0; e < 4; ++e) {
            screen_rgba16(plan, "ARR" + n + edges[e], 32, 32, arrow_image(cartridge, u, e));
            names.u32(44 * u + 4 * static_cast<uint32_t>(e), cartridge.add_text("ARR" + n + edges[e]));
        }
        // The marker's second name (the game passes it but does not use it).
        names.u32(44 * u + 0x10, cartridge.add_text("MARKER" + n));
        // The marker's colours for kinds 4 (and 5), 3, 2 and 1: the user's colour, brighter for a
        // player that may power up and fuller for one with the puck.
        const float strength[4] = {0.55f, 0.8f, 0.8f, 1.0f};
        const char* kinds[4] = {"4", "3", "2", "1"};
        for (int k = 0; k < 4; ++k) {
            const std::string name = "MK" + n + "_" + kinds[k];
            std::vector<uint16_t> colours(16);
            for (uint32_t i = 0; i < 16; ++i) colours[i] = i == 0 ? clear : shade(user_colours[u], strength[k] * (0.4f + 0.6f * i / 15.0f));
            if (k >= 2) colours[15] = rgba5551(255, 255, 255);
            plan.palette(name, colours);
            names.u32(44 * u + 0x14 + 4 * static_cast<uint32_t>(k), cartridge.add_text(name));
        }
        // The panel: the user's number on a field of the user's colour; the lamp lit while the
        // player may power up.
        const TextMask label = text_mask(cartridge, "P" + n, 20, 20);
        screen_rgba16(plan, "PANEL" + n, 52, 20, lettering(label, {255, 255, 255}, {200, 200, 200}, panel_ground(52, 20, user_colours[u])));
        screen_rgba16(plan, "PLAMP" + n, 12, 8, [u](uint32_t x, uint32_t y) -> uint16_t {
            const float dx = static_cast<float>(x) - 5.5f, dy = static_cast<float>(y) - 3.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            if (r > 4.0f) return clear;
            return shade(user_colours[u], 1.4f - r * 0.2f);
        });
        names.u32(44 * u + 0x24, cartridge.add_text("PLAMP" + n));
        names.u32(44 * u + 0x28, cartridge.add_text("PANEL" + n));
    }
    // The fight meter's bar, green to red along its length; the game shows 4 to 48 of it.
    screen_rgba16(plan, "FIGHTBAR", 48, 4, [](uint32_t x, uint32_t y) -> uint16_t {
        const uint32_t r = 40 + x * 215 / 47, g = 220 - x * 180 / 47;
        return y == 0 ? rgba5551(255, 255, 255) : rgba5551(r * (4 - y) / 3, g * (4 - y) / 3, 40);
    });
    place_texts(cartridge, "fight bar name", {{0x800AFB60, "FIGHTBAR"}}, 12);
}

// The fight's display at the top of the screen: a frame for each fighter (team 0's on the left)
// with the fighter's strength bar in it, in the colour of the user it belongs to; the meshes the
// fighters get back when the fight ends.
void add_fight_display(Cartridge& cartridge, AssetPlan& plan) {
    const TextMask home = text_mask(cartridge, "HOME", 128, 16), away = text_mask(cartridge, "AWAY", 128, 16);
    auto frame = [](const TextMask& label, Rgb c) {
        return [label, c](uint32_t x, uint32_t y) -> uint16_t {
            if (y >= 4 && y < 12 && x >= 2 && x < 126) return clear;  // where the bar shows
            if (label.at(x, y) != 0 && (y < 4 || y >= 12)) return rgba5551(255, 255, 255);
            return shade(c, (y < 4 || y >= 12) ? 0.5f : 0.8f);
        };
    };
    screen_rgba16(plan, "FIGHTL", 128, 16, frame(home, {80, 80, 110}));
    screen_rgba16(plan, "FIGHTR", 128, 16, frame(away, {110, 80, 80}));
    auto bar = [](Rgb c) {
        return [c](uint32_t x, uint32_t y) -> uint16_t { return shade(c, 0.6f + 0.4f * static_cast<float>(x) / 127.0f - 0.08f * static_cast<float>(y)); };
    };
    screen_rgba16(plan, "FBARL1", 128, 8, bar(user_colours[0]));
    screen_rgba16(plan, "FBARL", 128, 8, bar(user_colours[1]));
    screen_rgba16(plan, "FBARR3", 128, 8, bar(user_colours[2]));
    screen_rgba16(plan, "FBARR", 128, 8, bar(user_colours[3]));
    place_texts(cartridge, "fight display name",
                {{0x800AD5F0, "FIGHTL"}, {0x800AD5FC, "FIGHTR"}, {0x800AD608, "FBARL1"}, {0x800AD614, "FBARL"},
                 {0x800AD620, "FBARR3"}, {0x800AD62C, "FBARR"}},
                12);
    // The skater's own arms, by the fight's order of the nodes: a forearm, its upper arm, the
    // other forearm and its upper arm.
    place_texts(cartridge, "fight end mesh name",
                {{0x800AD638, "SK_"}, {0x800AD640, "FOREARM"}, {0x800AD648, "UPARM"}, {0x800AD650, "FOREARM"}, {0x800AD658, "UPARM"}}, 8);
}

} // namespace

void add_hud_art(Cartridge& cartridge, AssetPlan& match) {
    add_clock_and_scores(cartridge, match);
    add_messages(cartridge, match);
    add_user_panels(cartridge, match);
    add_fight_display(cartridge, match);
}

} // namespace brelk::cartridge::art
