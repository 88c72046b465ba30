// The objects of a match besides the figures: the puck and its effects, the nets and their goal
// frames, the goal sign, the players' markers, the penalty-box doors and goal lights; the arena of
// a period (ice and its markings, boards with their advertisements, glass, the crowd's stands,
// the centre logo) with its scenes; and the names the game finds them by. The layouts are the
// game's; the models, pictures and names are ours.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "cartridge/match_art.hpp"
#include "cartridge/match_scene.hpp"

namespace brelk::cartridge::art {

namespace {

constexpr float pi = 3.14159265f;

uint16_t grey(uint32_t v, bool opaque = true) { return rgba5551(v, v, v, opaque); }
std::function<uint16_t(uint32_t, uint32_t)> solid(uint16_t c) {
    return [c](uint32_t, uint32_t) { return c; };
}
// A colour ramp from dark to light of one hue, for the patterns' quadrants.
std::vector<uint16_t> ramp(uint32_t r, uint32_t g, uint32_t b, uint32_t n = 8) {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < n; ++i) {
        const float f = 0.35f + 0.65f * static_cast<float>(i) / static_cast<float>(n - 1);
        out.push_back(rgba5551(static_cast<uint32_t>(r * f), static_cast<uint32_t>(g * f), static_cast<uint32_t>(b * f)));
    }
    return out;
}
void object(AssetPlan& plan, const std::string& name, std::vector<PlannedLevel> levels, float value = 1.0f) {
    plan.object({name, value, std::move(levels)});
}
// A flat disc on the y plane, centre (0, y, 0), covering the texture's square: s along x, t
// along z (against z for an image stored bottom row first, whose top is then toward -z too).
Mesh disc(float radius, float y, uint32_t sides, float w, float h, float inner = 0.0f, bool bottom_row_first = false) {
    Mesh m;
    const float t_along_z = bottom_row_first ? -1.0f : 1.0f;
    for (uint32_t k = 0; k < sides; ++k) {
        const float a0 = 2 * pi * static_cast<float>(k) / static_cast<float>(sides), a1 = 2 * pi * static_cast<float>(k + 1) / static_cast<float>(sides);
        auto v = [&](float r, float a) {
            const float x = r * std::cos(a), z = r * std::sin(a);
            return Vertex{x, y, z, (x / radius + 1) * 0.5f * (w - 1), (t_along_z * z / radius + 1) * 0.5f * (h - 1), 0, 1, 0};
        };
        if (inner <= 0.0f) m.triangle({0, y, 0, (w - 1) * 0.5f, (h - 1) * 0.5f, 0, 1, 0}, v(radius, a1), v(radius, a0));
        else m.quad(v(inner, a0), v(inner, a1), v(radius, a1), v(radius, a0));
    }
    return m;
}
// A quad standing upright across x from x0 to x1, y0 to y1, at depth z, facing +z.
Mesh sign(float x0, float x1, float y0, float y1, float z, float w, float h) {
    Mesh m;
    m.wall(x1, z, x0, z, y0, y1, 0, 0, w - 1, h - 1);
    return m;
}

// ---- The puck and its effects.

void add_puck(Cartridge& cartridge, AssetPlan& plan) {
    // The puck: black vulcanised rubber with a dull face and a grey printed band, three inches
    // across and an inch thick; its size word is how far its centre sits above the ice.
    plan.image("PUCKTEX", 8, 8, ImageFormat::Rgba5551, 2,
               pack_rgba16(8, 8, pattern_colours(8, 8, {{0, 2, 1, 3}, 4, 2, 0.2f}, ramp(96, 96, 104, 6))));
    object(plan, "PUCK", {level(cylinder(0.125f, -0.042f, 0.042f, 10, 8, 8), "PUCKTEX")}, 0.05f);
    plan.image("PKSHADOW", 8, 8, ImageFormat::Rgba5551, 2, pack_rgba16(8, 8, [](uint32_t x, uint32_t y) {
        return ((x + y) & 1) ? grey(24) : grey(40);
    }));
    object(plan, "PUCKSHADOW", {level(disc(0.16f, -0.045f, 10, 8, 8), "PKSHADOW")});
    // The indicator round the loose puck: a ring on the ice in the colour the game sets in
    // entry 77 of its palette, edged in entry 78.
    plan.image("PKRING", 16, 16, ImageFormat::Indexed8, 1, pack_ci8(16, 16, [](uint32_t x, uint32_t y) -> uint8_t {
        return (x + y) % 4 == 0 ? 78 : 77;
    }));
    std::vector<uint16_t> palette(256, 0);
    for (uint32_t i = 1; i < 256; ++i) palette[i] = grey(i);
    palette[77] = rgba5551(255, 255, 255), palette[78] = rgba5551(64, 64, 72);
    plan.palette("PUCKPAL", palette);
    object(plan, "PUCKIND", {level(disc(0.9f, 0.02f, 16, 16, 16, 0.6f), "PKRING")});
    // The trail's streaks, the hot one for a fast shot.
    auto streak = [](uint32_t r, uint32_t g, uint32_t b) {
        return [=](uint32_t x, uint32_t y) -> uint16_t {
            const float across = std::abs(static_cast<float>(y) - 7.5f) / 8.0f, along = static_cast<float>(x) / 15.0f;
            if (across > 0.9f - 0.5f * along) return 0;
            const float f = 1.0f - across * 0.6f;
            return rgba5551(static_cast<uint32_t>(r * f), static_cast<uint32_t>(g * f), static_cast<uint32_t>(b * f), ((x + y) & 3) != 3);
        };
    };
    rgba16(plan, "PKTRL1", 16, 16, streak(255, 255, 255));
    rgba16(plan, "PKTRL2", 16, 16, streak(160, 200, 255));
    rgba16(plan, "PKTRLH", 16, 16, streak(255, 160, 48));
    // The highlight: a star of two crossed quads over the puck whose glow turns through four frames.
    for (uint32_t f = 0; f < 4; ++f) {
        rgba16(plan, "PKHL" + std::to_string(f), 16, 16, [f](uint32_t x, uint32_t y) -> uint16_t {
            const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
            const float a = std::atan2(dy, dx) + static_cast<float>(f) * pi / 8.0f, r = std::sqrt(dx * dx + dy * dy) / 8.0f;
            const float ray = 0.5f + 0.5f * std::cos(4.0f * a);
            if (r > 0.35f + 0.65f * ray) return 0;
            const uint32_t v = static_cast<uint32_t>(255.0f * (1.0f - 0.6f * r));
            return rgba5551(v, v, 80 + v / 2);
        });
    }
    Mesh star = sign(-0.6f, 0.6f, -0.5f, 0.7f, 0.0f, 16, 16);
    star.wall(0.0f, -0.6f, 0.0f, 0.6f, -0.5f, 0.7f, 0, 0, 15, 15);
    object(plan, "PKHILITE", {level(star, "PKHL0")});
    // The spot on the ice where a lifted puck comes down.
    rgba16(plan, "ICEMKTEX", 16, 16, [](uint32_t x, uint32_t y) -> uint16_t {
        const int dx = static_cast<int>(x) - 8, dy = static_cast<int>(y) - 8;
        if (dx == 0 || dy == 0 || dx == -1 || dy == -1) return rgba5551(255, 240, 64);
        return (x < 8) == (y < 8) ? rgba5551(255, 120, 40) : rgba5551(200, 60, 30);
    });
    object(plan, "ICEMARK", {level(disc(0.8f, 0.02f, 12, 16, 16), "ICEMKTEX")});
    // The sign over the net after a goal, flashing through four frames.
    const TextMask goal = text_mask(cartridge, "GOAL", 64, 32, 2);
    const uint16_t frames[4][2] = {{rgba5551(255, 64, 48), rgba5551(255, 220, 64)}, {rgba5551(255, 220, 64), rgba5551(255, 64, 48)},
                                   {rgba5551(255, 255, 255), rgba5551(48, 96, 255)}, {rgba5551(48, 96, 255), rgba5551(255, 255, 255)}};
    for (uint32_t f = 0; f < 4; ++f) {
        rgba16(plan, "GOALF" + std::to_string(f), 64, 32, [&goal, f, &frames](uint32_t x, uint32_t y) -> uint16_t {
            if (goal.at(x, y) != 0) return frames[f][0];
            if (x < 2 || y < 2 || x > 61 || y > 29) return ((x + y) / 2 + f) & 1 ? frames[f][1] : grey(32);
            return grey(24 + y);
        });
    }
    object(plan, "GOALMK", {level(sign(-4.0f, 4.0f, 6.0f, 10.0f, -1.75f, 64, 32), "GOALF0")});

    place_texts(cartridge, "puck and goal sign name",
                {{0x800B4C40, "GOALMK"},   {0x800B4C4C, "GOALMARK0"}, {0x800B4C5C, "GOALMK"},   {0x800B4C68, "GOALMARK1"},
                 {0x800B4C78, "GOALF0"},   {0x800B4C84, "GOALF1"},    {0x800B4C90, "GOALF2"},   {0x800B4C9C, "GOALF3"},
                 {0x800B4CA8, "GOALMK"},   {0x800B4CB4, "GOALMARK"},  {0x800B4CC4, "ICEMARK"},  {0x800B4CD0, "ICEMARK"},
                 {0x800B4CDC, "PUCKIND"},  {0x800B4CEC, "PUCKIND"},   {0x800B4CF8, "PUCKPAL"},  {0x800B4D00, "PUCKPAL"},
                 {0x800B4D08, "PKTRL1"},   {0x800B4D10, "PKTRL2"},    {0x800B4D18, "PKHILITE"}, {0x800B4D24, "PKHILITE"},
                 {0x800B4D30, "PKHL0"},    {0x800B4D3C, "PKHL1"},     {0x800B4D48, "PKHL2"},    {0x800B4D54, "PKHL3"},
                 {0x800B4D60, "PKTRLH"},   {0x800B4D6C, "PUCK"},      {0x800B4D78, "PUCKSHADOW"}},
                0x10);
    // The puck's collision volume: a short segment across its centre, the puck's radius, a
    // volume that queries every other (0x200).
    cartridge.place_guest(0x800B23E0, 60, "puck volume")
        .text(0, "PUCK", 16)
        .f32(0x10, 0.125f)
        .u32(0x14, 0x200)
        .f32(0x24, -0.05f)
        .f32(0x30, 0.05f);
}

// ---- The nets.

void add_nets(Cartridge& cartridge, AssetPlan& plan) {
    // The goal frame (posts, crossbar and the base round the back) in red, standing on the goal
    // line with its mouth to +z, 6 wide, 4 high and 3.5 deep, with the blue crease in front.
    // One texture for both: the posts' red on its left half, the crease's blue on its right.
    const std::vector<uint16_t> red = ramp(230, 40, 32), blue = ramp(96, 150, 255);
    rgba16(plan, "GOALTEX", 16, 16, [&red, &blue](uint32_t x, uint32_t y) -> uint16_t {
        const bool crease = x >= 8;
        const uint32_t q = (y >= 8 ? 2 : 0) + ((x % 8) >= 4 ? 1 : 0), shade = 4 + q - (((x / 2 + y / 2) & 1) ? 2 : 0) - y / 8;
        return (crease ? blue : red)[std::min<uint32_t>(7, shade)];
    });
    Mesh frame;
    const float r = 0.12f;
    frame.box({-3.0f - r, 0, -r}, {-3.0f + r, 4.0f, r}, 0, 0, 7, 15);
    frame.box({3.0f - r, 0, -r}, {3.0f + r, 4.0f, r}, 0, 0, 7, 15);
    frame.box({-3.0f, 4.0f - r, -r}, {3.0f, 4.0f + r, r}, 0, 0, 7, 15);
    frame.box({-3.0f, 0, -3.5f}, {3.0f, 0.15f, -3.3f}, 0, 0, 7, 15);
    frame.box({-3.0f, 0, -3.5f}, {-2.8f, 0.15f, 0}, 0, 0, 7, 15);
    frame.box({2.8f, 0, -3.5f}, {3.0f, 0.15f, 0}, 0, 0, 7, 15);
    for (uint32_t k = 0; k < 8; ++k) {
        const float a0 = pi * static_cast<float>(k) / 8.0f, a1 = pi * static_cast<float>(k + 1) / 8.0f;
        auto v = [](float a, float t) { return Vertex{6.0f * std::cos(a), 0.03f, 6.0f * std::sin(a), 15, t, 0, 1, 0}; };
        frame.triangle({0, 0.03f, 0, 8, 7.5f, 0, 1, 0}, v(a0, 15.0f * k / 8.0f), v(a1, 15.0f * (k + 1) / 8.0f));
    }
    object(plan, "GOALFRAME", {level(frame, "GOALTEX")});
    // The net's mesh: white cords and open holes, the back, the sides and the roof; it can be
    // knocked off its pegs.
    rgba16(plan, "NETTING", 16, 16, [](uint32_t x, uint32_t y) -> uint16_t {
        if (x % 4 == 0 || y % 4 == 0) return (x < 8) == (y < 8) ? grey(248) : grey(208);
        return 0;
    });
    Mesh net;
    net.wall(-3.0f, -3.5f, 3.0f, -3.5f, 0, 4.0f, 0, 0, 15, 15);
    net.wall(-3.0f, 0, -3.0f, -3.5f, 0, 4.0f, 0, 0, 15, 15);
    net.wall(3.0f, -3.5f, 3.0f, 0, 0, 4.0f, 0, 0, 15, 15);
    net.quad({-3.0f, 4.0f, 0, 0, 0, 0, 1, 0}, {3.0f, 4.0f, 0, 15, 0, 0, 1, 0}, {3.0f, 3.2f, -3.5f, 15, 15, 0, 1, 0},
             {-3.0f, 3.2f, -3.5f, 0, 15, 0, 1, 0});
    object(plan, "GOALNET", {level(net, "NETTING")});
    // The wall that blocks a goal mouth for a moment: a shimmering sheet in front of the posts.
    rgba16(plan, "NETBLKTX", 16, 16, [](uint32_t x, uint32_t y) -> uint16_t {
        if ((x + 2 * y) % 5 != 0) return 0;
        return rgba5551(120 + 8 * x, 200, 255);
    });
    object(plan, "NETBLOCK", {level(sign(-3.5f, 3.5f, 0, 4.5f, 0, 16, 16), "NETBLKTX")});
    // A goalie knocked into his net sees stars: they circle over the place of his ice spray.
    rgba16(plan, "DAZED", 16, 16, [](uint32_t x, uint32_t y) -> uint16_t {
        const int dx = std::abs(static_cast<int>(x) - 8), dy = std::abs(static_cast<int>(y) - 8);
        if (dx + dy < 4 || (dx < 1 && dy < 7) || (dy < 1 && dx < 7)) return y < 8 ? rgba5551(255, 240, 80) : rgba5551(255, 180, 40);
        return 0;
    });
    Mesh stars;
    for (uint32_t k = 0; k < 3; ++k) {
        const float a = 2 * pi * static_cast<float>(k) / 3.0f, x = 0.6f * std::cos(a), z = 0.6f * std::sin(a);
        stars.wall(x - 0.25f * std::sin(a), z + 0.25f * std::cos(a), x + 0.25f * std::sin(a), z - 0.25f * std::cos(a), 6.6f, 7.1f, 0, 0, 15, 15);
    }
    object(plan, "GK_DAZED", {level(stars, "DAZED")});
    place_texts(cartridge, "goalie look name", {{0x800ADE60, "SPRAY"}}, 12);
    place_texts(cartridge, "net block and knocked-in look name",
                {{0x800ADE88, "NETBLOCK"}, {0x800ADE98, "NETBLOCK"}, {0x800ADEA4, "GK_DAZED"}}, 12);
    // The replay's names for the look of a goalie's extra node: the spray, and the knocked-in look.
    place_texts(cartridge, "replay look name", {{0x800B4F50, "SPRAY"}, {0x800B4F5C, "SPRAY"}, {0x800B4F68, "GK_DAZED"}}, 12);
}

// ---- The players' markers.

void add_markers(Cartridge& cartridge, AssetPlan& plan) {
    // A marker floats over its player: an upside-down pyramid whose image the game picks (the
    // plain one, or the puck holder's) and whose colours come from the palette it is given.
    ci4(plan, "MARKA", 16, 16, [](uint32_t x, uint32_t y) -> uint8_t {
        const uint32_t q = (y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0);
        return static_cast<uint8_t>(6 + 2 * q + ((x + y) & 1) - (y / 4));
    });
    ci4(plan, "MARKB", 16, 16, [](uint32_t x, uint32_t y) -> uint8_t {
        if ((x / 4 + y / 4) & 1) return 15;
        return static_cast<uint8_t>(8 + (y >> 1));
    });
    ci4(plan, "MKFIGHT", 16, 16, [](uint32_t x, uint32_t y) -> uint8_t { return ((x ^ y) & 4) ? 14 : 4; });
    Mesh pyramid;
    const float h = 0.5f, top = 0.45f;
    const float corners[5][2] = {{-top, -top}, {top, -top}, {top, top}, {-top, top}, {-top, -top}};
    for (int k = 0; k < 4; ++k) {
        pyramid.triangle({corners[k][0], h, corners[k][1], 0, 0, corners[k][0], 0.5f, corners[k][1]},
                         {corners[k + 1][0], h, corners[k + 1][1], 15, 0, corners[k + 1][0], 0.5f, corners[k + 1][1]},
                         {0, -h, 0, 7.5f, 15, 0, -1, 0});
    }
    pyramid.floor(-top, -top, top, top, h, 0, 0, 15, 15);
    for (const char* name : {"MARKER", "MARKERC"}) object(plan, name, {replaceable(pyramid, "MARKA")});
    // The computer teams' marker colours, and a fighter's.
    auto palette = [](uint32_t r, uint32_t g, uint32_t b) {
        std::vector<uint16_t> p = ramp(r, g, b, 16);
        p[0] = 0;
        return p;
    };
    plan.palette("MKTEAM0", palette(255, 150, 40));
    plan.palette("MKTEAM1", palette(60, 220, 230));
    plan.palette("MKFPAL", palette(255, 40, 40));
    place_texts(cartridge, "marker name",
                {{0x800B5C70, "MARKER"}, {0x800B5C80, "MARKERC"}, {0x800B5C8C, "MARKERC"}, {0x800B5C9C, "MKFIGHT"}, {0x800B5CA4, "MKFPAL"}},
                8);
}

// ---- The penalty-box doors and the goal lights.

void add_scenery_objects(Cartridge& cartridge, AssetPlan& plan) {
    // The doors swing on a hinge at their place: a board panel with the glass above it, door 0
    // reaching towards centre ice along +z and door 1 along -z.
    rgba16(plan, "DOORTEX", 16, 16, pattern_colours(16, 16, {{7, 6, 5, 4}, 2, 4, 0.3f}, ramp(240, 240, 236)));
    rgba16(plan, "DOORGLS", 16, 16, [](uint32_t x, uint32_t y) -> uint16_t {
        if (x == 0 || y == 0 || x == 15 || y == 15) return grey(150);
        return (x + y) % 7 == 0 ? grey(230) : 0;
    });
    for (int n = 0; n < 2; ++n) {
        const float s = n == 0 ? 1.0f : -1.0f, z0 = 0.0f, z1 = 6.0f * s;
        Mesh panel;
        panel.box({-0.25f, 0.0f, std::min(z0, z1)}, {0.0f, 3.5f, std::max(z0, z1)}, 0, 0, 15, 15);
        object(plan, "PBDOOR" + std::to_string(n), {level(panel, "DOORTEX")});
        Mesh glass;
        glass.wall(-0.1f, z0, -0.1f, z1, 3.5f, 7.0f, 0, 0, 15, 15);
        object(plan, "PBGLASS" + std::to_string(n), {level(glass, "DOORGLS")});
    }
    // The goal lights: red while lit and turning, dark otherwise.
    rgba16(plan, "LAMPON", 16, 16, [](uint32_t x, uint32_t y) -> uint16_t {
        const uint32_t v = 255 - (x < 8 ? 0 : 60) - y * 6;
        return rgba5551(v, y < 8 ? 60 : 20, 20);
    });
    rgba16(plan, "LAMPOFF", 16, 16, [](uint32_t x, uint32_t y) -> uint16_t { return rgba5551(x < 8 ? 96 : 72, 24, 24 + y); });
    object(plan, "GOALLIGHT", {level(cylinder(0.5f, 0.0f, 0.9f, 8, 16, 16), "LAMPOFF")});
    place_texts(cartridge, "goal light look", {{0x800B5D50, "LAMPON"}, {0x800B5D58, "LAMPOFF"}}, 8);
    // The scenery round each door, found by name once the arena is built: for door n the gate
    // panel and the gate's latch (list A, shown while the door is shut) and, named with the
    // suffix, the open gateway (list B). The first letter becomes L on the larger rink.
    place_name_table(cartridge, 0x800A7070, {"AP", "AP"}, "scenery name prefixes");
    place_name_table(cartridge, 0x800A7078, {"GATE0", "LATCH0", "GATE1", "LATCH1"}, "scenery name parts");
    place_texts(cartridge, "scenery name suffix", {{0x800B5D94, "O"}}, 4);
    // The object that groups a door's scenery: it draws nothing, and as the first object of the
    // first directory its handle is 0, which the scenery binding asks of a group.
    plan.empty_object("!GROUP");
}

// ---- The arena.

// The outline of a rink round its boards: half length, half width and corner radius, the points
// going round from the +x side's middle, with each point's outward normal.
struct Outline {
    std::vector<std::array<float, 2>> points, normals;
};
Outline rink_outline(float hl, float hw, float r, uint32_t corner_steps) {
    Outline o;
    const float cx = hw - r, cz = hl - r;
    const float centres[4][2] = {{cx, cz}, {-cx, cz}, {-cx, -cz}, {cx, -cz}};
    for (int c = 0; c < 4; ++c) {
        for (uint32_t k = 0; k <= corner_steps; ++k) {
            const float a = (static_cast<float>(c) + static_cast<float>(k) / static_cast<float>(corner_steps)) * pi * 0.5f;
            const float nx = std::cos(a), nz = std::sin(a);
            o.points.push_back({centres[c][0] + r * nx, centres[c][1] + r * nz});
            o.normals.push_back({nx, nz});
        }
    }
    return o;
}

struct Rink {
    char letter;
    float hl, hw, r, zone, goal;
};

// The advertisers on the boards (and smaller far away), each in its own colours; seven letters
// at most, which is what a panel's picture holds in the game's font.
const char* const sponsors[20] = {"BRELK", "ICECOLA", "NORDSKI", "PUCKNET", "FROSTY", "VOLTA", "GLACIER", "BLADES",
                                  "ZAMBO", "HOTDOGS", "POLARTV", "ARCTIC", "STEELCO", "BOREAL", "SNOWCAP", "KIWA",
                                  "RINKPRO", "TUNDRA", "FJORD", "NORDAIR"};

// A board panel's picture: the sponsor's name on its colours, the white board above and the
// yellow kick plate below; palette entries 0-3 the ground's ramp, 4-7 the letters', 8 white,
// 9 the kick plate.
std::vector<uint16_t> ad_palette(uint32_t i) {
    const uint32_t r = 60 + (i * 83) % 190, g = 60 + (i * 47) % 190, b = 60 + (i * 131) % 190;
    std::vector<uint16_t> p(16, rgba5551(240, 240, 236));
    for (uint32_t k = 0; k < 4; ++k) {
        const float f = 0.55f + 0.15f * static_cast<float>(k);
        p[k] = rgba5551(static_cast<uint32_t>(r * f), static_cast<uint32_t>(g * f), static_cast<uint32_t>(b * f));
        p[4 + k] = rgba5551(255 - r / (k + 2), 255 - g / (k + 2), 255 - b / (k + 2));
    }
    p[9] = rgba5551(236, 200, 40);
    return p;
}
std::function<uint8_t(uint32_t, uint32_t)> ad_indices(const TextMask& text) {
    return [text](uint32_t x, uint32_t y) -> uint8_t {
        if (y < 2) return 8;
        if (y >= 14) return 9;
        if (text.at(x, y - 2) != 0) return static_cast<uint8_t>(4 + std::min<uint32_t>(3, text.at(x, y - 2) / 4));
        const uint32_t q = (y >= 8 ? 2 : 0) + (x >= 32 ? 1 : 0);
        return static_cast<uint8_t>(((x / 4 + y / 4) & 1) ? q : 3 - q);
    };
}

void add_ads(Cartridge& cartridge, AssetPlan& arena) {
    // A sponsor's picture near (4-bit, in the sponsor's colours) and far (half the size, its
    // colours direct, since the far level keeps the base palette).
    auto add = [&](const std::string& name, const std::string& far_name, const char* sponsor, uint32_t colours) {
        if (text_width(cartridge, sponsor) > 64) throw CartridgeError(std::string("sponsor \"") + sponsor + "\" is too long for its panel");
        const auto indices = ad_indices(text_mask(cartridge, sponsor, 64, 12));
        const std::vector<uint16_t> p = ad_palette(colours);
        arena.palette(name + "P", p);
        arena.image(name, 64, 16, ImageFormat::Indexed8, 0, pack_ci4(64, 16, indices), name + "P");
        rgba16(arena, far_name, 32, 8, [&](uint32_t x, uint32_t y) -> uint16_t { return p[indices(2 * x, 2 * y)]; });
    };
    std::vector<std::string> first, second;
    for (uint32_t i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "AD%02u", i);
        first.push_back(name);
        second.push_back(first.back() + "S");
        add(first.back(), second.back(), sponsors[i], i);
    }
    // The panels' own picture, which the game replaces by each panel's sponsor.
    add("ADBASE", "ADBASES", "", 20);
    place_name_table(cartridge, 0x800A50B0, first, "board advertisement names");
    place_name_table(cartridge, 0x800A5100, second, "far board advertisement names");
}

// The boards' panels of one rink: eight along each side, two across each end and one round each
// corner, each showing one of the twenty sponsors; their parts in the game's table (entries 0-23;
// both rinks have all of them, the last twelve entries are unused). Each panel's mesh is modelled
// round the panel's middle, which the scene places it at (so that its level of detail follows
// the camera's distance to the panel); returns those places, by panel.
std::vector<std::array<float, 3>> add_boards(AssetPlan& arena, const Rink& rink) {
    const float straight_z = rink.hl - rink.r, straight_x = rink.hw - rink.r;
    std::vector<std::array<float, 3>> places;
    auto panel = [&](uint32_t n, std::vector<std::array<float, 2>> path) {
        std::array<float, 2> middle{};
        for (const auto& p : path) middle[0] += p[0] / static_cast<float>(path.size()), middle[1] += p[1] / static_cast<float>(path.size());
        for (auto& p : path) p[0] -= middle[0], p[1] -= middle[1];
        places.push_back({middle[0], 0.0f, middle[1]});
        // A panel along a path of points, the picture spread along it once, the board 3.5 high,
        // seen from the ice only.
        Mesh near, far;
        near.one_sided();
        far.one_sided();
        float total = 0;
        for (std::size_t k = 1; k < path.size(); ++k) total += std::hypot(path[k][0] - path[k - 1][0], path[k][1] - path[k - 1][1]);
        float at = 0;
        for (std::size_t k = 1; k < path.size(); ++k) {
            const float d = std::hypot(path[k][0] - path[k - 1][0], path[k][1] - path[k - 1][1]);
            // Seen from the ice the path runs from right to left, so the picture runs against it.
            near.wall(path[k - 1][0], path[k - 1][1], path[k][0], path[k][1], 0.0f, 3.5f, 63 * (1 - at / total), 0,
                      63 * (1 - (at + d) / total), 15);
            far.wall(path[k - 1][0], path[k - 1][1], path[k][0], path[k][1], 0.0f, 3.5f, 31 * (1 - at / total), 0,
                     31 * (1 - (at + d) / total), 7);
            at += d;
        }
        char name[16];
        std::snprintf(name, sizeof name, "%cBRD%02u", rink.letter, n);
        arena.object({name, 1.0f, {level(near, "ADBASE", 60.0f), level(far, "ADBASES")}});
    };
    // Round the rink the way its outline goes, so that the ice is on each panel's left (the side
    // its normal faces): the +x side towards +z, a corner, the +z end towards -x, and so on.
    const float centres[4][2] = {{straight_x, straight_z}, {-straight_x, straight_z}, {-straight_x, -straight_z}, {straight_x, -straight_z}};
    // The straight before corner c, from its first end to its last: sides in eight panels, ends
    // in two.
    const std::array<float, 2> straights[4][2] = {{{rink.hw, -straight_z}, {rink.hw, straight_z}},
                                                  {{straight_x, rink.hl}, {-straight_x, rink.hl}},
                                                  {{-rink.hw, straight_z}, {-rink.hw, -straight_z}},
                                                  {{-straight_x, -rink.hl}, {straight_x, -rink.hl}}};
    uint32_t n = 0;
    for (int c = 0; c < 4; ++c) {
        const uint32_t count = c % 2 == 0 ? 8 : 2;
        const auto& [a, b] = straights[c];
        auto at = [&](uint32_t k) {
            const float f = static_cast<float>(k) / static_cast<float>(count);
            return std::array<float, 2>{a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f};
        };
        for (uint32_t k = 0; k < count; ++k) panel(n++, {at(k), at(k + 1)});
    }
    for (int c = 0; c < 4; ++c) {
        std::vector<std::array<float, 2>> arc;
        for (int k = 0; k <= 6; ++k) {
            const float a = (static_cast<float>(c) + static_cast<float>(k) / 6.0f) * pi * 0.5f;
            arc.push_back({centres[c][0] + rink.r * std::cos(a), centres[c][1] + rink.r * std::sin(a)});
        }
        panel(n++, arc);
    }
    return places;
}

// The ice of a rink: its surface in one piece and its markings laid on it.
void add_ice(AssetPlan& arena, const Rink& rink) {
    const Outline o = rink_outline(rink.hl, rink.hw, rink.r, 6);
    Mesh ice;
    ice.one_sided();
    auto uv = [&](float x, float z) {
        return Vertex{x, 0.0f, z, (x + rink.hw) / (2 * rink.hw) * 31.0f, (z + rink.hl) / (2 * rink.hl) * 63.0f, 0, 1, 0};
    };
    for (std::size_t k = 0; k < o.points.size(); ++k) {
        const auto& a = o.points[k];
        const auto& b = o.points[(k + 1) % o.points.size()];
        ice.triangle(uv(0, 0), uv(b[0], b[1]), uv(a[0], a[1]));
    }
    const std::string l(1, rink.letter);
    arena.object({l + "ICE", 1.0f, {level(ice, "ICETEX")}});

    // The markings: the red centre line and goal lines, the blue lines, the centre circle and the
    // face-off spots and circles; the texture's quadrants are the colours.
    Mesh lines;
    lines.one_sided();
    const float y = 0.02f;
    auto strip = [&](float x0, float z0, float x1, float z1, int colour) {
        const float s = colour % 2 == 0 ? 1.0f : 5.0f, t = colour < 2 ? 1.0f : 5.0f;
        lines.floor(x0, z0, x1, z1, y, s, t, s + 1.0f, t + 1.0f);
    };
    auto ring = [&](float cx, float cz, float radius, float width, int colour) {
        const float s = colour % 2 == 0 ? 1.0f : 5.0f, t = colour < 2 ? 1.0f : 5.0f;
        for (int k = 0; k < 16; ++k) {
            const float a0 = 2 * pi * k / 16.0f, a1 = 2 * pi * (k + 1) / 16.0f;
            auto v = [&](float rr, float a, float ds) { return Vertex{cx + rr * std::cos(a), y, cz + rr * std::sin(a), s + ds, t + ds, 0, 1, 0}; };
            lines.quad(v(radius - width, a0, 0), v(radius - width, a1, 1), v(radius, a1, 1), v(radius, a0, 0));
        }
    };
    constexpr int red = 0, blue = 1, dark_red = 2;
    const float goal_half = rink.hw - rink.r * 0.3f;
    strip(-rink.hw + 0.5f, -0.5f, rink.hw - 0.5f, 0.5f, red);
    for (float s : {-1.0f, 1.0f}) {
        strip(-rink.hw + 0.5f, s * rink.zone - 0.5f, rink.hw - 0.5f, s * rink.zone + 0.5f, blue);
        strip(-goal_half, s * rink.goal - 0.15f, goal_half, s * rink.goal + 0.15f, dark_red);
        for (float side : {-1.0f, 1.0f}) {
            const float fz = s * (rink.goal - 20.0f * rink.hl / 99.5f), fx = side * 22.0f * rink.hw / 42.0f;
            ring(fx, fz, 15.0f * rink.hw / 42.0f, 0.3f, red);
            ring(fx, fz, 1.0f, 1.0f, red);
            ring(side * 20.0f * rink.hw / 42.0f, s * (rink.zone - 5.0f), 1.0f, 1.0f, red);
        }
    }
    ring(0, 0, 15.0f * rink.hw / 42.0f, 0.3f, blue);
    ring(0, 0, 0.5f, 0.5f, blue);
    arena.object({l + "LINES", 1.0f, {level(lines, "LINETEX")}});
}

// The glass above the boards, all round.
void add_glass(AssetPlan& arena, const Rink& rink) {
    const Outline o = rink_outline(rink.hl, rink.hw, rink.r, 6);
    Mesh glass;
    glass.one_sided();
    for (std::size_t k = 0; k < o.points.size(); ++k) {
        const auto& a = o.points[k];
        const auto& b = o.points[(k + 1) % o.points.size()];
        glass.wall(a[0], a[1], b[0], b[1], 3.5f, 8.0f, 0, 0, 15, 15);
    }
    arena.object({std::string(1, rink.letter) + "GLASS", 1.0f, {level(glass, "GLASSTEX")}});
}

// The crowd's stands: four tiers rising from behind the glass, in sections; `part` picks the
// stands of the sides (+1 the +x side, -1 the -x side) or the ends (0), and `quarter` the segments
// whose middle lies on one side of the rink's axes: a side's half by z (0 below z = 0, 1 above),
// an end's quarter by z, then x (0..3).
Mesh stands(const Rink& rink, int part, int quarter) {
    const Outline o = rink_outline(rink.hl, rink.hw, rink.r, 4);
    const float distance[5] = {3.0f, 12.0f, 21.0f, 30.0f, 39.0f}, height[5] = {5.0f, 11.0f, 17.0f, 23.0f, 29.0f};
    Mesh m;
    m.one_sided();
    for (std::size_t k = 0; k < o.points.size(); ++k) {
        const std::size_t j = (k + 1) % o.points.size();
        const float nx = (o.normals[k][0] + o.normals[j][0]) * 0.5f, nz = (o.normals[k][1] + o.normals[j][1]) * 0.5f;
        const int which = std::abs(nx) >= std::abs(nz) ? (nx > 0 ? 1 : -1) : 0;
        if (which != part) continue;
        const float mx = o.points[k][0] + o.points[j][0], mz = o.points[k][1] + o.points[j][1];
        const int section = part != 0 ? (mz >= 0 ? 1 : 0) : (mz >= 0 ? 2 : 0) + (mx >= 0 ? 1 : 0);
        if (section != quarter) continue;
        for (int t = 0; t < 4; ++t) {
            auto v = [&](std::size_t i, int tier, float s, float tt) {
                return Vertex{o.points[i][0] + o.normals[i][0] * distance[tier], height[tier], o.points[i][1] + o.normals[i][1] * distance[tier],
                              s, tt, -o.normals[i][0] * 0.5f, 0.85f, -o.normals[i][1] * 0.5f};
            };
            m.quad(v(k, t, 0, 31), v(j, t, 31, 31), v(j, t + 1, 31, 0), v(k, t + 1, 0, 0));
        }
    }
    return m;
}

// The render classes of the scene's objects: markings laid on the ice, see-through glass and
// crowd.
constexpr uint32_t decal = 0x400, translucent = 0x800, hidden = 0x200;
constexpr int16_t beacon = 2;

SceneNode group(std::vector<SceneNode> children, uint32_t flags = 0) {
    SceneNode n{"!GROUP", flags};
    n.children = std::move(children);
    return n;
}

// The arena's scenes of one rink: its two object sets (the camera shows one at a time), each a
// rink under the match's root and the stands as a root of their own. The second set starts
// hidden; the first leaves out the stands on the cameras' side of the rink, the second the ends.
void add_rink_scenes(std::vector<Scene>& scenes, const Rink& rink, const std::vector<std::array<float, 3>>& board_places) {
    const std::string l(1, rink.letter);
    for (int set = 0; set < 2; ++set) {
        const uint32_t start = set == 0 ? 0u : hidden;
        std::vector<SceneNode> parts = {{l + "ICE"}, {l + "LINES", decal}, {"CENTRELOGO", decal}, {l + "GLASS", translucent}};
        for (int n = 0; n < 24; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "%cBRD%02d", rink.letter, n);
            SceneNode board{name};
            board.position = board_places.at(static_cast<std::size_t>(n));
            parts.push_back(board);
        }
        for (float s : {-1.0f, 1.0f}) {
            SceneNode light{"GOALLIGHT", 0, beacon};
            light.position = {0.0f, 8.0f, s * (rink.hl + 1.0f)};
            parts.push_back(light);
        }
        // Each door's scenery in its groups: the gate panel with its latch while shut, the
        // gateway while open.
        for (int n = 0; n < 2; ++n) {
            const std::string d = std::to_string(n);
            parts.push_back(group({{l + "PGATE" + d}}));
            parts.push_back(group({{l + "PLATCH" + d}}));
            parts.push_back({l + "PGATE" + d + "O", decal});
        }
        scenes.push_back({l + "_RINK" + std::to_string(set + 1), group(std::move(parts), start)});
        std::vector<SceneNode> crowd = {{l + "STANDF1", translucent}, {l + "STANDF2", translucent}, {"ENDLOGO"}};
        for (const std::string& section : set == 0 ? std::vector<std::string>{"E1", "E2", "E3", "E4"} : std::vector<std::string>{"N1", "N2"}) {
            crowd.push_back({l + "STAND" + section, translucent});
        }
        scenes.push_back({l + "STAND" + std::to_string(set + 1), group(std::move(crowd), start)});
    }
}

void add_door_scenery(AssetPlan& arena, const Rink& rink, float scale) {
    // Door n's gate in the -x side boards at its place (the code's door places, which it scales
    // to the smaller rink), 6 long towards centre ice; its latch; the gateway's mat.
    const std::string l(1, rink.letter);
    for (int n = 0; n < 2; ++n) {
        const float z = (n == 0 ? -10.0f : 10.0f) * scale, s = n == 0 ? 1.0f : -1.0f, x = -rink.hw + 0.05f;
        Mesh gate, latch, gateway;
        gate.wall(x, z, x, z + 6.0f * s * scale, 0.0f, 3.5f, 0, 0, 15, 15);
        latch.box({x, 1.8f, z + 5.4f * s * scale - 0.2f}, {x + 0.12f, 2.2f, z + 5.4f * s * scale + 0.2f}, 0, 0, 15, 15);
        gateway.floor(x - 2.0f, std::min(z, z + 6.0f * s * scale), x, std::max(z, z + 6.0f * s * scale), 0.01f, 0, 0, 15, 15);
        const std::string d = std::to_string(n);
        arena.object({l + "PGATE" + d, 1.0f, {level(gate, "GATETEX")}});
        arena.object({l + "PLATCH" + d, 1.0f, {level(latch, "LATCHTEX")}});
        arena.object({l + "PGATE" + d + "O", 1.0f, {level(gateway, "MATTEX")}});
    }
}

// The crowd's stands in eight sections: each side in two halves, each end in two.
const char* const crowd_sections[8] = {"N1", "N2", "F1", "F2", "E1", "E2", "E3", "E4"};

// A picture of the crowd in rows of seats at an excitement of 0-7 (the share of the crowd on
// its feet), `beat` 0 or 1 (raised arms swaying): a CI4 index per texel of CROWDP.
std::function<uint8_t(uint32_t, uint32_t)> crowd_picture(uint32_t excitement, uint32_t beat) {
    return [excitement, beat](uint32_t x, uint32_t y) -> uint8_t {
        const uint32_t seat = x / 4, row = y / 8, in_x = x % 4, in_y = y % 8;
        const uint32_t person = (seat * 7 + row * 3 + (x / 16) * 5 + (y / 16) * 2) % 10;
        if (person == 0) return in_x == 3 || in_y == 7 ? 0 : 9;  // an empty seat
        // Whoever stands fills the gaps beside and below them; cheering arms go up beside the head.
        const bool standing = (person * 5 + seat + row) % 8 < excitement;
        const uint8_t shirt = static_cast<uint8_t>(1 + (person % 5));
        if (in_x == 3) {
            if (!standing) return 0;
            if (in_y < 3) return excitement >= 5 && (seat + row + beat) % 2 == 0 ? 7 : 0;
            return shirt;
        }
        if (in_y == 7) return standing ? shirt : 0;
        if (in_y < 3) return in_x == 0 ? 7 : 6;
        return shirt;
    };
}

void build_arena(Cartridge& cartridge, const MeshTexture& base_logo) {
    AssetPlan arena("arena", arena_segment, arena_directory);
    // The ice: white with a blue cast, its quadrants a shade apart under a faint checker and
    // darker towards the +z end; the markings' colours in the quadrants of their own texture.
    arena.image("ICETEX", 32, 64, ImageFormat::Rgba5551, 2,
                pack_rgba16(32, 64, pattern_colours(32, 64, {{7, 6, 6, 5}, 4, 8, -0.2f}, ramp(226, 236, 250, 8))));
    rgba16(arena, "LINETEX", 8, 8, [](uint32_t x, uint32_t y) -> uint16_t {
        const uint32_t q = (y >= 4 ? 2 : 0) + (x >= 4 ? 1 : 0);
        const uint16_t colours[4] = {rgba5551(208, 32, 40), rgba5551(32, 64, 200), rgba5551(160, 20, 30), rgba5551(24, 40, 150)};
        return colours[q];
    });
    rgba16(arena, "GLASSTEX", 16, 16, [](uint32_t x, uint32_t y) -> uint16_t {
        if (x == 0) return grey(120);
        if (y == 15) return grey(210);
        return (x + 2 * y) % 11 == 0 ? grey(240) : 0;
    });
    // The crowd: heads and shirts in rows, seats between them.
    const std::vector<uint16_t> crowd = {rgba5551(40, 40, 56), rgba5551(200, 40, 40), rgba5551(40, 90, 200), rgba5551(230, 210, 60),
                                         rgba5551(240, 240, 240), rgba5551(60, 160, 80), rgba5551(224, 180, 144), rgba5551(172, 128, 96),
                                         rgba5551(90, 60, 40), rgba5551(120, 120, 130)};
    arena.palette("CROWDP", crowd);
    arena.image("CROWD", 32, 32, ImageFormat::Indexed8, 0, pack_ci4(32, 32, crowd_picture(0, 0)), "CROWDP");
    // The crowd as the arena's atmosphere shows it: a picture pair for each of the eight display
    // modes, more of the crowd up on its feet with its arms raised the more excited it is (modes
    // 0-2 calm, 3-4 rising, 5-7 cheering), the pair's second picture the same moment a beat later.
    for (uint32_t mode = 1; mode <= 8; ++mode) {
        char name[16];
        std::snprintf(name, sizeof name, "CROWD%02u", mode);
        arena.image(name, 32, 32, ImageFormat::Indexed8, 0, pack_ci4(32, 32, crowd_picture(mode - 1, 0)), "CROWDP");
        arena.image(std::string(name) + "2", 32, 32, ImageFormat::Indexed8, 0, pack_ci4(32, 32, crowd_picture(mode - 1, 1)), "CROWDP");
    }
    rgba16(arena, "GATETEX", 16, 16, pattern_colours(16, 16, {{7, 6, 5, 4}, 3, 4, 0.3f}, ramp(240, 240, 236)));
    rgba16(arena, "LATCHTEX", 8, 8, solid(rgba5551(180, 180, 190)));
    rgba16(arena, "MATTEX", 16, 16, pattern_colours(16, 16, {{2, 3, 1, 0}, 4, 2, 0.0f}, ramp(60, 60, 70, 6)));
    add_ads(cartridge, arena);

    // The centre-ice logo and the logo over the end stands: both load the base logo of the
    // match's asset, which the game replaces by the home side's own each period (this asset is
    // loaded afresh each period, so the replacement always finds the base logo).
    // The team logos are screen sprites too (the banner's), stored bottom row first: both
    // meshes take the image's last row as the logo's top (on the ice toward -z, so that it reads
    // from above unmirrored).
    PlannedLevel centre, end;
    centre.mesh = disc(12.0f, 0.015f, 16, 32, 32, 0.0f, true).one_sided();
    end.mesh.wall(8.0f, -2.0f, -8.0f, -2.0f, 30.0f, 46.0f, 0, 31, 31, 0);
    centre.foreign = end.foreign = base_logo;
    arena.object({"CENTRELOGO", 1.0f, {centre}});
    arena.object({"ENDLOGO", 1.0f, {end}});

    const Rink rinks[2] = {{'L', 99.5f, 42.0f, 27.0f, 29.5f, 89.0f}, {'A', 64.0f, 35.0f, 22.0f, 17.0f, 55.25f}};
    std::vector<Scene> scenes;
    for (const Rink& rink : rinks) {
        add_ice(arena, rink);
        const std::vector<std::array<float, 3>> board_places = add_boards(arena, rink);
        add_glass(arena, rink);
        const std::string l(1, rink.letter);
        for (const std::string section : crowd_sections) {
            const int part = section[0] == 'N' ? 1 : section[0] == 'F' ? -1 : 0;
            arena.object({l + "STAND" + section, 1.0f, {level(stands(rink, part, section[1] - '1'), "CROWD")}});
        }
        add_door_scenery(arena, rink, rink.letter == 'L' ? 1.0f : 0.828125f);
        add_rink_scenes(scenes, rink, board_places);
    }
    // The rink parts whose pictures the game sets per sponsor: name (its first letter the rink's),
    // sponsor, and the rinks it is used on (1 the smaller, 2 the larger).
    Region parts = cartridge.place_guest(0x800A4DE0, 20 * 36, "rink parts");
    for (uint32_t e = 0; e < 36; ++e) {
        char name[16];
        std::snprintf(name, sizeof name, "?BRD%02u", e);
        parts.text(20 * e, e < 24 ? name : "", 16).s16(20 * e + 0x10, static_cast<int16_t>(e % 20)).s16(20 * e + 0x12, e < 24 ? 3 : 0);
    }
    add_asset(cartridge, arena_asset, arena.build(), arena.name());
    // The match's scene directory: the one the loader selects with the match's asset.
    add_sound_name_table(cartridge, match_asset, scene_directory(scenes), "match scenes");

    place_texts(cartridge, "arena name",
                {{0x800AD994, "ADBASE"},   {0x800AD9A0, "ADBASES"}, {0x800AD9AC, "L_RINK1"},   {0x800AD9B4, "L_RINK2"},
                 {0x800AD9BC, "A_RINK1"},  {0x800AD9C4, "A_RINK2"}, {0x800AD9CC, "GOALFRAME"}, {0x800AD9D8, "FRAME0"},
                 {0x800AD9E0, "GOALFRAME"}, {0x800AD9EC, "FRAME1"}, {0x800AD9F4, "GOALNET"},   {0x800ADA04, "NET0"},
                 {0x800ADA0C, "GOALNET"},  {0x800ADA1C, "NET1"},    {0x800ADA24, "PBDOOR0"},   {0x800ADA34, "DOOR0"},
                 {0x800ADA3C, "PBDOOR1"},  {0x800ADA4C, "DOOR1"},   {0x800ADA54, "%sLOGO"},    {0x800ADA5C, "CENTRELOGO"},
                 {0x800ADA6C, "ENDLOGO"},  {0x800ADA7C, "MARKA"},   {0x800ADA84, "MARKB"},     {0x800ADA8C, "MKTEAM0"},
                 {0x800ADA94, "MKTEAM1"},  {0x800ADAA0, "LSTAND1"}, {0x800ADAA8, "LSTAND2"},   {0x800ADAB4, "ASTAND1"},
                 {0x800ADABC, "ASTAND2"},  {0x800ADAC8, "PBGLASS0"}, {0x800ADAD8, "GLASS0"},   {0x800ADAE0, "PBGLASS1"},
                 {0x800ADAF0, "GLASS1"}},
                8);
    place_texts(cartridge, "base logo name", {{0x800ACB80, "LOGOBASE"}}, 12);
    // The arena atmosphere's crowd: the base name of its pictures and its eight sections (the
    // game sets each name's first letter to the rink's before it looks the section up).
    place_texts(cartridge, "crowd picture base name", {{0x800ACA14, "CROWD"}}, 20);
    std::vector<std::string> sections;
    for (const char* section : crowd_sections) sections.push_back(std::string("ASTAND") + section);
    place_name_table(cartridge, 0x800A43E0, sections, "crowd section names");
}

} // namespace

void add_scene_art(Cartridge& cartridge, AssetPlan& match) {
    add_puck(cartridge, match);
    add_nets(cartridge, match);
    add_markers(cartridge, match);
    add_scenery_objects(cartridge, match);
    // The base of the rink's centre logo, a team logo's size and format.
    rgba16(match, "LOGOBASE", 32, 32, pattern_colours(32, 32, {{1, 3, 2, 0}, 4, 8, 0.2f}, ramp(200, 200, 210, 5)));
}

void add_arena(Cartridge& cartridge, uint32_t base_logo_texels) {
    build_arena(cartridge, MeshTexture{base_logo_texels, 32, 32, ImageFormat::Rgba5551, 2});
}

void add_skills_asset(Cartridge& cartridge) {
    // The skills game's own asset, loaded after the arena: its training cones, on a segment of
    // its own so that it leaves the match's asset in place.
    AssetPlan skills("skills game", skills_segment, arena_directory + 1);
    rgba16(skills, "CONETEX", 16, 16, [](uint32_t x, uint32_t y) -> uint16_t {
        if (y >= 6 && y < 9) return rgba5551(240, 240, 240);
        return x < 8 ? rgba5551(255, 110, 20) : rgba5551(220, 80, 10);
    });
    Mesh cone;
    const float corners[5][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}};
    for (int k = 0; k < 4; ++k) {
        cone.triangle({corners[k][0], 0.0f, corners[k][1], 0, 15, corners[k][0], 0.5f, corners[k][1]},
                      {corners[k + 1][0], 0.0f, corners[k + 1][1], 15, 15, corners[k + 1][0], 0.5f, corners[k + 1][1]},
                      {0, 1.5f, 0, 7.5f, 0, 0, 1, 0});
    }
    skills.object({"CONE", 1.0f, {level(cone, "CONETEX")}});
    add_asset(cartridge, skills_asset, skills.build(), skills.name());
}

} // namespace brelk::cartridge::art
