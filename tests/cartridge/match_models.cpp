// The figures of a match as the game builds them: the part table of the shared skeleton (and its
// mirror for the other handedness), the part-name maps and name prefixes that compose each
// variant's mesh names, the meshes of skaters, goalies and the referee with the objects the game
// attaches (sweater, helmet, sweater numbers), the team colours at home and away, the collision
// volumes, the fight's meshes and equipment, and the trail behind a user's player. The layouts
// are the game's; the figures, their colours and names are ours.
#include <algorithm>
#include <cmath>

#include "cartridge/match_art.hpp"
#include "cartridge/match_motion.hpp"
#include "cartridge/match_scene.hpp"

namespace brelk::cartridge::art {

namespace {

using namespace motion;

// The team palette: sixteen colours every figure's textures index, so that a figure takes its
// colours from the palette its root display object carries. Entries 0-3 are the sweater's ramp,
// 4-7 the trim's, then white, grey, two skin tones, black, dark grey, steel and wood.
enum Colour : uint8_t { base0, base1, base2, base3, trim0, trim1, trim2, trim3, white, grey, skin, skin_shade, black, dark, steel, wood };

struct Rgb {
    float r, g, b;
};
uint16_t colour(const Rgb& c, float scale = 1.0f) {
    auto channel = [&](float v) { return static_cast<uint32_t>(std::clamp(v * scale, 0.0f, 1.0f) * 255.0f); };
    return rgba5551(channel(c.r), channel(c.g), channel(c.b));
}
Rgb hue(float degrees, float saturation, float value) {
    const float h = std::fmod(degrees, 360.0f) / 60.0f, c = value * saturation, x = c * (1.0f - std::abs(std::fmod(h, 2.0f) - 1.0f));
    const float m = value - c;
    const int sector = static_cast<int>(h);
    const Rgb rgb = sector == 0 ? Rgb{c, x, 0} : sector == 1 ? Rgb{x, c, 0} : sector == 2 ? Rgb{0, c, x}
                  : sector == 3 ? Rgb{0, x, c} : sector == 4 ? Rgb{x, 0, c} : Rgb{c, 0, x};
    return {rgb.r + m, rgb.g + m, rgb.b + m};
}

std::vector<uint16_t> figure_palette(const Rgb& sweater, const Rgb& trim) {
    std::vector<uint16_t> p(16);
    const float ramp[4] = {0.45f, 0.65f, 0.85f, 1.0f};
    for (int i = 0; i < 4; ++i) p[base0 + i] = colour(sweater, ramp[i]), p[trim0 + i] = colour(trim, ramp[i]);
    p[white] = rgba5551(240, 240, 236);
    p[grey] = rgba5551(176, 178, 184);
    p[skin] = rgba5551(224, 180, 144);
    p[skin_shade] = rgba5551(172, 128, 96);
    p[black] = rgba5551(22, 22, 26);
    p[dark] = rgba5551(72, 72, 80);
    p[steel] = rgba5551(204, 210, 220);
    p[wood] = rgba5551(196, 152, 92);
    return p;
}

// A team's sweater colour and trim by its number: hues spread so that neighbours differ.
Rgb team_colour(uint32_t team) { return hue(static_cast<float>((team * 11) % 26) * (360.0f / 26.0f), 0.8f, 0.75f); }
Rgb team_trim(uint32_t team) {
    return team % 3 == 0 ? Rgb{0.95f, 0.8f, 0.25f} : team % 3 == 1 ? Rgb{0.92f, 0.92f, 0.9f}
                         : hue(static_cast<float>((team * 11) % 26) * (360.0f / 26.0f) + 150.0f, 0.6f, 0.85f);
}

// Texture designs, as indices of the figure palette. Each keeps four quadrants of distinct
// indices, a checker and a gradient somewhere, so that what is sampled can be told apart.
using Indices = std::function<uint8_t(uint32_t, uint32_t)>;

Indices sweater_design(uint32_t w, uint32_t h) {
    const Indices base = pattern_indices(w, h, {{base3, base2, base1, base0}, -1, 4, 0.3f}, base0, 4);
    return [=](uint32_t x, uint32_t y) -> uint8_t {
        const uint32_t band = h * 5 / 8;
        if (y >= band && y < band + h / 8) return trim2;
        if (y == band + h / 8) return white;
        if (y < h / 8) return ((x / 2 + y / 2) & 1) ? trim1 : trim3;  // the yoke's checker
        return base(x, y);
    };
}
Indices crest_design(uint32_t w, uint32_t h, uint32_t team) {
    // The sweater with the team's emblem on the chest: one of six shapes, in the trim colours.
    const Indices sweater = sweater_design(w, h);
    const uint32_t kind = team % 6;
    return [=](uint32_t x, uint32_t y) -> uint8_t {
        const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w) * 2.0f - 1.0f;
        const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h) * 2.0f - 0.9f;
        const float ax = std::abs(u), ay = std::abs(v);
        bool inside = false;
        switch (kind) {
        case 0: inside = ax + ay < 0.45f; break;                            // diamond
        case 1: inside = u * u + v * v < 0.2f; break;                       // disc
        case 2: inside = ay < 0.12f + 0.4f * (1.0f - ax) && ay > 0.4f * (0.6f - ax); break;  // chevron
        case 3: inside = (ax < 0.12f && ay < 0.45f) || (ay < 0.12f && ax < 0.45f); break;    // cross
        case 4: inside = ay < 0.4f && ax < 0.35f && (static_cast<int>((u + 1.0f) * 5.0f) & 1); break;  // bars
        default: inside = ax < 0.4f && ay < 0.4f && ax + ay > 0.3f; break;  // square ring
        }
        if (!inside) return sweater(x, y);
        return y * 2 < h ? trim3 : trim1;
    };
}
Indices mask_design(uint32_t w, uint32_t h, uint32_t team) {
    // A goalie's mask: the team's colour swept across the shell, its cage and eye holes.
    const float sweep = static_cast<float>(team % 4) * 0.25f;
    return [=](uint32_t x, uint32_t y) -> uint8_t {
        const float u = static_cast<float>(x) / static_cast<float>(w), v = static_cast<float>(y) / static_cast<float>(h);
        if (v > 0.45f && v < 0.85f && u > 0.2f && u < 0.8f) return ((x + y) % 3 == 0) ? steel : black;  // the cage
        const float band = u + v * 0.5f - sweep;
        if (band > 0.3f && band < 0.55f) return v < 0.5f ? trim3 : trim2;
        return u < 0.5f ? (v < 0.5f ? base3 : base1) : (v < 0.5f ? base2 : base0);
    };
}
Indices plain_design(uint32_t w, uint32_t h, std::array<uint8_t, 4> quadrants, uint8_t checker, uint32_t cell) {
    return [=](uint32_t x, uint32_t y) -> uint8_t {
        const uint32_t q = (y * 2 >= h ? 2 : 0) + (x * 2 >= w ? 1 : 0);
        if (((x / cell + y / cell) & 1) && (x + y) % 4 == 0) return checker;
        return quadrants[q];
    };
}
Indices face_design(uint32_t w, uint32_t h) {
    return [=](uint32_t x, uint32_t y) -> uint8_t {
        if (y < h / 4) return (x + y) % 2 ? dark : black;  // hair
        if (y > h / 3 && y < h / 3 + 3 && (x == w / 4 + 1 || x == w - w / 4 - 2)) return black;  // eyes
        if (y > 2 * h / 3 && y < 2 * h / 3 + 2 && x > w / 3 && x < w - w / 3) return skin_shade;  // mouth
        return x * 2 < w ? skin : (y * 2 < h ? skin : skin_shade);
    };
}
Indices stick_design(uint32_t w, uint32_t h) {
    return [=](uint32_t x, uint32_t y) -> uint8_t {
        if (y < h / 6 || y > h - h / 4) return ((x + y) & 1) ? black : dark;  // tape at the knob and the heel
        return x * 2 < w ? wood : ((y & 2) ? wood : steel);
    };
}
Indices digit_design(uint32_t digit, uint32_t w, uint32_t h) {
    return [=](uint32_t x, uint32_t y) -> uint8_t {
        if (x >= 2 && x < w - 2 && y >= 1 && y < h - 1 && digit_lit(digit, x - 2, y - 1, w - 4, h - 2, 2)) return y * 2 < h ? white : grey;
        return x * 2 < w ? base1 : base2;
    };
}


// Meshes. A box covering a texture of w x h texels.
Mesh boxes(std::initializer_list<std::pair<std::array<float, 3>, std::array<float, 3>>> list, float w, float h) {
    Mesh m;
    for (const auto& [lo, hi] : list) m.box(lo, hi, 0.0f, 0.0f, w - 1.0f, h - 1.0f);
    return m;
}
// A square-sectioned beam from a to b.
Mesh beam(std::array<float, 3> a, std::array<float, 3> b, float half, float w, float h) {
    Mesh m;
    std::array<float, 3> d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& c : d) c /= length;
    // Two axes square to the beam.
    std::array<float, 3> u{d[1] * 0.0f - d[2] * 1.0f, d[2] * 0.0f - d[0] * 0.0f, d[0] * 1.0f - d[1] * 0.0f};
    float ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (ul < 1e-3f) u = {1, 0, 0}, ul = 1;
    for (float& c : u) c = c / ul * half;
    std::array<float, 3> v{d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
    auto at = [&](const std::array<float, 3>& p, float su, float sv) {
        return std::array<float, 3>{p[0] + su * u[0] + sv * v[0], p[1] + su * u[1] + sv * v[1], p[2] + su * u[2] + sv * v[2]};
    };
    const float corners[5][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        const auto p0 = at(a, corners[k][0], corners[k][1]), p1 = at(a, corners[k + 1][0], corners[k + 1][1]);
        const auto q0 = at(b, corners[k][0], corners[k][1]), q1 = at(b, corners[k + 1][0], corners[k + 1][1]);
        const float nx = (corners[k][0] + corners[k + 1][0]) * 0.5f, ny = (corners[k][1] + corners[k + 1][1]) * 0.5f;
        const std::array<float, 3> n{nx * u[0] / half + ny * v[0] / half, nx * u[1] / half + ny * v[1] / half, nx * u[2] / half + ny * v[2] / half};
        m.quad({p0[0], p0[1], p0[2], 0, 0, n[0], n[1], n[2]}, {p1[0], p1[1], p1[2], w - 1, 0, n[0], n[1], n[2]},
               {q1[0], q1[1], q1[2], w - 1, h - 1, n[0], n[1], n[2]}, {q0[0], q0[1], q0[2], 0, h - 1, n[0], n[1], n[2]});
    }
    return m;
}
// A flat patch facing backward (-z) at depth z, for the numbers on a sweater's back.
Mesh back_patch(float x0, float x1, float y0, float y1, float z) {
    Mesh m;
    m.wall(x1, z, x0, z, y0, y1, 0.0f, 0.0f, 15.0f, 15.0f);
    return m;
}

void mesh_object(AssetPlan& plan, const std::string& name, std::vector<PlannedLevel> levels) {
    plan.object({name, 1.0f, std::move(levels)});
}

// The skater's meshes, shared by both handednesses except the stick, and their near and far levels.
constexpr float near_level = 45.0f;
void add_skater_meshes(AssetPlan& p) {
    ci4(p, "SLEEVE", 16, 16, plain_design(16, 16, {base2, base3, base1, base0}, trim2, 2));
    ci4(p, "PANTS", 16, 16, plain_design(16, 16, {dark, black, black, dark}, base1, 4));
    ci4(p, "SOCK", 16, 16, [](uint32_t x, uint32_t y) -> uint8_t {
        if (y >= 6 && y < 9) return white;
        if (y >= 9 && y < 11) return trim2;
        return plain_design(16, 16, {base3, base2, base1, base0}, base0, 4)(x, y);
    });
    ci4(p, "SKATE", 16, 16, plain_design(16, 16, {black, dark, steel, grey}, white, 2));
    ci4(p, "FACE", 16, 16, face_design(16, 16));
    ci4(p, "GLOVE", 16, 16, plain_design(16, 16, {base1, base0, trim1, black}, trim3, 4));
    ci4(p, "STICK", 16, 16, stick_design(16, 16));
    ci4(p, "TAPE", 16, 16, plain_design(16, 16, {black, dark, dark, black}, white, 2));
    ci4(p, "UNDER", 16, 16, plain_design(16, 16, {dark, black, base0, dark}, grey, 4));
    ci4(p, "HELMET", 16, 16, plain_design(16, 16, {base3, base2, base2, base1}, trim3, 4));

    mesh_object(p, "SK_PELVIS", {level(boxes({{{-0.55f, -0.5f, -0.38f}, {0.55f, 0.3f, 0.38f}}}, 16, 16), "PANTS")});
    mesh_object(p, "SK_TORSO", {level(boxes({{{-0.55f, 0.0f, -0.32f}, {0.55f, 1.9f, 0.32f}}}, 16, 16), "UNDER")});
    mesh_object(p, "SKHEAD", {level(boxes({{{-0.27f, 0.0f, -0.3f}, {0.27f, 0.72f, 0.3f}}}, 16, 16), "FACE")});
    // The head of the user's player in the one-player mode: with a raised crest on top.
    mesh_object(p, "SKHEAD_STAR", {level(boxes({{{-0.27f, 0.0f, -0.3f}, {0.27f, 0.72f, 0.3f}}, {{-0.06f, 0.85f, -0.35f}, {0.06f, 1.15f, 0.35f}}}, 16, 16), "FACE")});
    const auto upper_arm = boxes({{{-0.17f, -0.95f, -0.17f}, {0.17f, 0.05f, 0.17f}}}, 16, 16);
    mesh_object(p, "SK_UPARM", {level(upper_arm, "SLEEVE", near_level), level(upper_arm, "SLEEVE")});
    mesh_object(p, "SK_FOREARM", {level(boxes({{{-0.15f, -0.75f, -0.15f}, {0.15f, 0.0f, 0.15f}}, {{-0.19f, -1.1f, -0.19f}, {0.19f, -0.72f, 0.19f}}}, 16, 16), "GLOVE")});
    mesh_object(p, "SK_THIGH", {level(boxes({{{-0.26f, -1.65f, -0.27f}, {0.26f, 0.05f, 0.27f}}}, 16, 16), "PANTS")});
    mesh_object(p, "SK_SHIN", {level(boxes({{{-0.21f, -1.5f, -0.22f}, {0.21f, 0.0f, 0.22f}}}, 16, 16), "SOCK")});
    mesh_object(p, "SK_SKATE", {level(boxes({{{-0.17f, -0.3f, -0.25f}, {0.17f, 0.12f, 0.55f}}, {{-0.03f, -0.45f, -0.32f}, {0.03f, -0.3f, 0.62f}}}, 16, 16), "SKATE")});
    // The stick from the top hand to the heel, and the blade from the heel; the other handedness
    // holds it mirrored.
    const std::array<float, 3> heel{-0.25f, -4.57f, 2.2f};
    for (const char* side : {"L", "R"}) {
        const float s = side[0] == 'L' ? 1.0f : -1.0f;
        mesh_object(p, std::string("SK") + side + "_STICK", {level(beam({0, 0, 0}, {heel[0] * s, heel[1], heel[2]}, 0.06f, 16, 16), "STICK")});
        mesh_object(p, std::string("SK") + side + "_BLADE", {level(boxes({{{s < 0 ? 0.0f : -0.9f, 0.0f, 0.0f}, {s < 0 ? 0.9f : 0.0f, 0.25f, 0.07f}}}, 16, 16), "TAPE")});
    }
    // The sweater over the torso, with the team's crest (its images replace the sweater's own),
    // coarser further away.
    ci4(p, "JERSEY", 32, 32, sweater_design(32, 32));
    Mesh sweater = boxes({{{-0.66f, 0.1f, -0.4f}, {0.66f, 1.78f, 0.4f}}}, 32, 32);
    Mesh sweater_far;
    sweater_far.wall(0.66f, 0.4f, -0.66f, 0.4f, 0.1f, 1.78f, 0, 0, 31, 31);
    sweater_far.wall(-0.66f, -0.4f, 0.66f, -0.4f, 0.1f, 1.78f, 0, 0, 31, 31);
    mesh_object(p, "SK_JERSEY", {replaceable(sweater, "JERSEY", near_level), replaceable(sweater, "JERSEY", 90.0f),
                                 replaceable(sweater_far, "JERSEY")});
    // The helmet on the head, which may show the player's own picture.
    mesh_object(p, "SK_HELMET", {replaceable(boxes({{{-0.31f, 0.42f, -0.34f}, {0.31f, 0.85f, 0.36f}}}, 16, 16), "HELMET")});
    // Sweater numbers on the back: one digit centred, or two side by side.
    for (uint32_t d = 0; d < 10; ++d) ci4(p, "DIG" + std::to_string(d), 16, 16, digit_design(d, 16, 16));
    mesh_object(p, "SK_NUM1", {replaceable(back_patch(-0.22f, 0.22f, 0.55f, 1.35f, -0.42f), "DIG0")});
    mesh_object(p, "SK_NUM10", {replaceable(back_patch(0.02f, 0.42f, 0.55f, 1.35f, -0.42f), "DIG0")});
    mesh_object(p, "SK_NUM01", {replaceable(back_patch(-0.42f, -0.02f, 0.55f, 1.35f, -0.42f), "DIG0")});
    // The ice spray shown in the stops, and the nodes that draw nothing.
    ci4(p, "SPRAYTEX", 16, 16, plain_design(16, 16, {white, grey, steel, white}, grey, 2));
    Mesh spray;
    spray.floor(-0.7f, -0.2f, 0.7f, 1.4f, 0.02f, 0, 0, 15, 15);
    mesh_object(p, "SPRAY", {level(spray, "SPRAYTEX")});
    p.empty_object("MODEL_ROOT");
    p.empty_object("STICKPT");
    p.empty_object("NOTHING");
    // A fighter's bare fists and pushed-up sleeves, the same for a fighter whose user changed but
    // in the team's trim, and the equipment he drops.
    ci4(p, "FIST", 16, 16, plain_design(16, 16, {skin, skin_shade, skin, base1}, skin_shade, 2));
    ci4(p, "FISTU", 16, 16, plain_design(16, 16, {skin, trim2, skin, trim1}, skin_shade, 2));
    for (const char* prefix : {"FT_", "FU_"}) {
        const std::string t = prefix[1] == 'T' ? "FIST" : "FISTU";
        const Mesh fist = boxes({{{-0.15f, -0.75f, -0.15f}, {0.15f, 0.0f, 0.15f}}, {{-0.16f, -1.02f, -0.16f}, {0.16f, -0.75f, 0.16f}}}, 16, 16);
        const Mesh sleeve = boxes({{{-0.18f, -0.95f, -0.18f}, {0.18f, 0.05f, 0.18f}}}, 16, 16);
        for (const char* side : {"L", "R"}) {
            mesh_object(p, std::string(prefix) + side + "FIST", {level(fist, t)});
            mesh_object(p, std::string(prefix) + side + "ARM", {level(sleeve, "SLEEVE")});
        }
    }
    mesh_object(p, "SK_GLOVE_L", {level(boxes({{{-0.2f, -0.15f, -0.25f}, {0.2f, 0.15f, 0.25f}}}, 16, 16), "GLOVE")});
    mesh_object(p, "SK_GLOVE_R", {level(boxes({{{-0.2f, -0.15f, -0.25f}, {0.2f, 0.15f, 0.25f}}}, 16, 16), "GLOVE")});
    mesh_object(p, "SK_HELMOFF", {level(boxes({{{-0.31f, -0.22f, -0.34f}, {0.31f, 0.22f, 0.36f}}}, 16, 16), "HELMET")});
}

void add_goalie_meshes(AssetPlan& p) {
    ci4(p, "PAD", 32, 32, [](uint32_t x, uint32_t y) -> uint8_t {
        // The pads' rolls across, the team's colour down the sides, white and grey halves.
        if (y % 8 == 0) return black;
        if (x < 4 || x >= 28) return y * 2 < 32 ? trim2 : trim1;
        if (x >= 12 && x < 20 && ((x + y) & 2)) return base2;
        return x * 2 < 32 ? (y * 2 < 32 ? white : grey) : (y * 2 < 32 ? steel : grey);
    });
    ci4(p, "CHEST", 16, 16, plain_design(16, 16, {base2, base3, base1, base0}, trim2, 2));
    ci4(p, "CATCHER", 16, 16, plain_design(16, 16, {trim3, trim2, base2, black}, white, 2));
    ci4(p, "BLOCKER", 16, 16, plain_design(16, 16, {white, trim2, base3, base1}, black, 4));
    ci4(p, "GMASK", 32, 32, mask_design(32, 32, 0));
    mesh_object(p, "GK_PELVIS", {level(boxes({{{-0.7f, -0.6f, -0.45f}, {0.7f, 0.3f, 0.45f}}}, 16, 16), "PANTS")});
    mesh_object(p, "GK_TORSO", {level(boxes({{{-0.8f, 0.0f, -0.45f}, {0.8f, 1.95f, 0.55f}}}, 16, 16), "CHEST")});
    // The mask: the game gives it the team's mask images.
    mesh_object(p, "GK_HEAD", {replaceable(boxes({{{-0.32f, 0.0f, -0.34f}, {0.32f, 0.82f, 0.38f}}}, 32, 32), "GMASK", near_level),
                               replaceable(boxes({{{-0.32f, 0.0f, -0.34f}, {0.32f, 0.82f, 0.38f}}}, 32, 32), "GMASK")});
    mesh_object(p, "GK_UPARM", {level(boxes({{{-0.24f, -0.95f, -0.24f}, {0.24f, 0.08f, 0.24f}}}, 16, 16), "SLEEVE")});
    mesh_object(p, "GK_CATCHER", {level(boxes({{{-0.18f, -0.75f, -0.18f}, {0.18f, 0.0f, 0.18f}}, {{-0.2f, -1.35f, -0.45f}, {0.42f, -0.65f, 0.45f}}}, 16, 16), "CATCHER")});
    mesh_object(p, "GK_BLOCKER", {level(boxes({{{-0.18f, -0.75f, -0.18f}, {0.18f, 0.0f, 0.18f}}, {{-0.5f, -1.25f, -0.08f}, {0.2f, -0.55f, 0.12f}}}, 16, 16), "BLOCKER")});
    mesh_object(p, "GK_THIGH", {level(boxes({{{-0.36f, -1.65f, -0.3f}, {0.36f, 0.05f, 0.4f}}}, 32, 32), "PAD")});
    mesh_object(p, "GK_PAD", {level(boxes({{{-0.42f, -1.55f, -0.25f}, {0.42f, 0.35f, 0.48f}}}, 32, 32), "PAD")});
    mesh_object(p, "GK_SKATE", {level(boxes({{{-0.19f, -0.3f, -0.25f}, {0.19f, 0.12f, 0.58f}}, {{-0.03f, -0.45f, -0.32f}, {0.03f, -0.3f, 0.62f}}}, 16, 16), "SKATE")});
    mesh_object(p, "GK_STICK", {level(beam({0, 0, 0}, {-0.25f, -3.0f, 1.45f}, 0.07f, 16, 16), "STICK")});
    mesh_object(p, "GK_BLADE", {level(boxes({{{-1.1f, 0.0f, 0.0f}, {0.0f, 0.3f, 0.1f}}, {{-0.1f, 0.0f, -0.6f}, {0.0f, 1.7f, 0.0f}}}, 16, 16), "TAPE")});
    Mesh sweater = boxes({{{-0.86f, 0.15f, -0.5f}, {0.86f, 1.9f, 0.6f}}}, 32, 32);
    mesh_object(p, "GK_JERSEY", {replaceable(sweater, "JERSEY", near_level), replaceable(sweater, "JERSEY")});
    mesh_object(p, "GK_NUM1", {replaceable(back_patch(-0.28f, 0.28f, 0.55f, 1.45f, -0.52f), "DIG0")});
    mesh_object(p, "GK_NUM10", {replaceable(back_patch(0.02f, 0.52f, 0.55f, 1.45f, -0.52f), "DIG0")});
    mesh_object(p, "GK_NUM01", {replaceable(back_patch(-0.52f, -0.02f, 0.55f, 1.45f, -0.52f), "DIG0")});
}

void add_referee_meshes(AssetPlan& p) {
    ci4(p, "REFSHIRT", 32, 32, [](uint32_t x, uint32_t y) -> uint8_t {
        // Vertical stripes, a collar and the orange band of the arm.
        if (y < 3) return black;
        if (y > 8 && y < 12 && (x < 6 || x > 25)) return trim3;
        return ((x / 4) & 1) ? (y * 2 < 32 ? trim0 : trim1) : (x * 2 < 32 ? base3 : base2);
    });
    mesh_object(p, "REFTORSO", {level(boxes({{{-0.6f, 0.0f, -0.36f}, {0.6f, 1.9f, 0.36f}}}, 32, 32), "REFSHIRT")});
}

// The part tables: the skeleton's parts with pivots, names and parents; the other handedness
// mirrors the pivots across.
void add_part_tables(Cartridge& cartridge) {
    constexpr uint32_t entry = 60;
    for (auto [address, mirrored] : {std::pair{0x800B07C0u, false}, std::pair{0x800B0C70u, true}}) {
        Region table = cartridge.place_guest(address, entry * (part_count + 1), mirrored ? "part table, other hand" : "part table");
        for (uint32_t i = 0; i < part_count; ++i) {
            const Part& part = parts()[i];
            for (uint32_t k = 0; k < 3; ++k) table.f32(entry * i + 4 * k, k == 0 && mirrored ? -part.pivot[0] : part.pivot[k]);
            table.text(entry * i + 0x0C, track_names()[i], 16);
            table.text(entry * i + 0x1C, part.parent == static_cast<Track>(i) ? "" : track_names()[part.parent], 16);
        }
    }
}

// A map pairs each part with its mesh: a name with '@' first is taken as it is, any other is
// composed with the variant's three prefixes.
void add_part_map(Cartridge& cartridge, uint32_t address, const std::array<const char*, part_count>& meshes, const std::string& name) {
    Region map = cartridge.place_guest(address, 8 * (part_count + 1), name);
    for (uint32_t i = 0; i < part_count; ++i) {
        map.u32(8 * i, cartridge.add_text(meshes[i])).u32(8 * i + 4, cartridge.add_text(track_names()[i]));
    }
}

void add_part_maps(Cartridge& cartridge) {
    // By part: pelvis, torso, head, the arms, stick and blade, the legs.
    const std::array<const char*, part_count> skater = {"@SK_PELVIS", "@SK_TORSO", "@SKHEAD", "@SK_UPARM", "@SK_FOREARM",
                                                        "@SK_UPARM",  "@SK_FOREARM", "STICK",  "BLADE",   "@SK_THIGH",
                                                        "@SK_SHIN",   "@SK_SKATE", "@SK_THIGH", "@SK_SHIN", "@SK_SKATE"};
    add_part_map(cartridge, 0x800A6320, skater, "part map");
    add_part_map(cartridge, 0x800A63C0, skater, "part map, other hand");
    const std::array<const char*, part_count> goalie = {"PELVIS", "TORSO", "HEAD",  "UPARM", "CATCHER", "UPARM", "BLOCKER", "STICK",
                                                        "BLADE",  "THIGH", "PAD",   "SKATE", "THIGH",   "PAD",   "SKATE"};
    add_part_map(cartridge, 0x800A6460, goalie, "goalie part map");
    const std::array<const char*, part_count> referee = {"@SK_PELVIS", "TORSO", "@SKHEAD", "@SK_UPARM", "@SK_FOREARM",
                                                         "@SK_UPARM",  "@SK_FOREARM", "@NOTHING", "@NOTHING", "@SK_THIGH",
                                                         "@SK_SHIN",   "@SK_SKATE", "@SK_THIGH", "@SK_SHIN", "@SK_SKATE"};
    add_part_map(cartridge, 0x800A6500, referee, "referee part map");
    // The override of the one-player mode: the map's head name and the mesh put in its place. The
    // skater's head is named so that the override finds it; the plain head is that mesh too.
}

// The names the figure builders read, at their places: prefixes, suffixes of the team images,
// the extra nodes' tracks and meshes, the attached objects' meshes.
void add_figure_names(Cartridge& cartridge) {
    place_texts(cartridge, "figure name",
                {{0x800B0608, "@SKHEAD"},   {0x800B0610, "SKHEAD_STAR"}, {0x800B061C, "PUCK"},      {0x800B0628, "STICKPT"},
                 {0x800B0634, "SPRAY"},     {0x800B0640, "STICKPT"},     {0x800B064C, "SPRAY"},     {0x800B0658, "L_FORE"},
                 {0x800B0660, "R_FORE"},    {0x800B0668, "STICK"},       {0x800B0670, "HEAD"},      {0x800B0678, "SK_HELMET"},
                 {0x800B0684, "%s%02d"},    {0x800B068C, "GK_JERSEY"},   {0x800B0698, "SK_JERSEY"}, {0x800B06A4, "JA"},
                 {0x800B06AC, "JB"},        {0x800B06B0, "JB"}},
                4);
    place_texts(cartridge, "figure name",
                {{0x800B06DC, "GK_NUM10"},  {0x800B06E8, "SK_NUM10"},    {0x800B06F4, "GK_NUM01"},  {0x800B0700, "SK_NUM01"},
                 {0x800B070C, "GK_NUM1"},   {0x800B0718, "SK_NUM1"}},
                12);
    place_texts(cartridge, "figure name",
                {{0x800B073C, "HC"},        {0x800B0740, "AC"},          {0x800B0744, "SK"},        {0x800B074C, "R"},
                 {0x800B0750, "_"},         {0x800B0754, "SK"},          {0x800B075C, "L"},         {0x800B0760, "_"},
                 {0x800B0764, "GK"},        {0x800B076C, "_"},           {0x800B0770, ""},          {0x800B0774, "GA"},
                 {0x800B077C, "GB"},        {0x800B0780, "GB"},          {0x800B0784, "REF"},       {0x800B0788, ""},
                 {0x800B078C, ""},          {0x800B0790, "REF_PAL"},     {0x800B0798, "TRAIL"}},
                8);
    // The trail: its length scale, the slowest speed that draws it, its longest time, the cap put
    // in its place, and its first time.
    cartridge.place_guest(0x800B07A0, 0x20, "trail constants")
        .f64(0x00, 1.5)
        .f64(0x08, 14.0)
        .f64(0x10, 0.6)
        .f32(0x18, 0.6f)
        .f32(0x1C, 0.05f);
    // The trail's colours, one per user in the order of the game's user colours: red, blue,
    // yellow and green.
    cartridge.place_guest(0x800A5800, 16, "trail colours").u32(0, 0xE03030FF).u32(4, 0x3060E0FF).u32(8, 0xE0C020FF).u32(12, 0x30C040FF);
    place_name_table(cartridge, 0x800A65A0, {"DIG0", "DIG1", "DIG2", "DIG3", "DIG4", "DIG5", "DIG6", "DIG7", "DIG8", "DIG9"},
                     "sweater digit names");
    // The fight's meshes: bare fists for the fists and arms, the same in the trim for a fighter
    // whose user changed, the equipment's tracks and meshes.
    place_texts(cartridge, "fight mesh name",
                {{0x800AD580, "FT_"}, {0x800AD588, "LFIST"}, {0x800AD590, "LARM"}, {0x800AD598, "RFIST"}, {0x800AD5A0, "RARM"},
                 {0x800AD5A8, "EQ_GLOVE_L"}, {0x800AD5B4, "EQ_GLOVE_R"}, {0x800AD5C0, "EQ_HELMET"}, {0x800AD5CC, "SK_GLOVE_L"},
                 {0x800AD5D8, "SK_GLOVE_R"}, {0x800AD5E4, "SK_HELMOFF"}},
                12);
    place_texts(cartridge, "fight mesh name",
                {{0x800AD66C, "FU_"}, {0x800AD674, "LFIST"}, {0x800AD67C, "LARM"}, {0x800AD684, "RFIST"}, {0x800AD68C, "RARM"}}, 8);
}

// Collision volumes: named by the node's track, a radius, the part word (the part index; 0x100
// the volume queries others, 0x1000 queries may hit it) and two end points in the node's frame.
struct Volume {
    Track track;
    float radius;
    uint32_t part;
    std::array<float, 3> a, b;
};
constexpr uint32_t queries = 0x100, hittable = 0x1000, queries_all = 0x200;

void add_volume_table(Cartridge& cartridge, uint32_t address, const std::vector<Volume>& volumes, bool mirrored, const std::string& name) {
    Region table = cartridge.place_guest(address, 60 * static_cast<uint32_t>(volumes.size() + 1), name);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const Volume& v = volumes[i];
        const uint32_t at = 60 * static_cast<uint32_t>(i);
        table.text(at, track_names()[v.track], 16).f32(at + 0x10, v.radius).u32(at + 0x14, v.part);
        for (uint32_t k = 0; k < 3; ++k) {
            const float sign = k == 0 && mirrored ? -1.0f : 1.0f;
            table.f32(at + 0x24 + 4 * k, v.a[k] * sign).f32(at + 0x30 + 4 * k, v.b[k] * sign);
        }
    }
}

void add_volumes(Cartridge& cartridge) {
    // Part indices: the body 0-2, the arms 3-4 and 6-7, the legs 9-14, the stick 15 and its blade
    // 16, as the game's contact rules group them.
    const uint32_t body = queries | hittable;
    const std::vector<Volume> skater = {
        {pelvis, 0.55f, 0 | body, {0, -0.2f, 0}, {0, 0.2f, 0}},          {torso, 0.6f, 1 | body, {0, 0.3f, 0}, {0, 1.5f, 0}},
        {head, 0.35f, 2 | body, {0, 0.25f, 0}, {0, 0.55f, 0}},           {left_upper_arm, 0.2f, 3 | body, {0, -0.1f, 0}, {0, -0.85f, 0}},
        {left_forearm, 0.2f, 4 | body, {0, -0.1f, 0}, {0, -0.95f, 0}},   {right_upper_arm, 0.2f, 6 | body, {0, -0.1f, 0}, {0, -0.85f, 0}},
        {right_forearm, 0.2f, 7 | body, {0, -0.1f, 0}, {0, -0.95f, 0}},  {left_thigh, 0.28f, 9 | body, {0, -0.2f, 0}, {0, -1.45f, 0}},
        {left_shin, 0.24f, 10 | body, {0, -0.1f, 0}, {0, -1.4f, 0}},     {left_skate, 0.22f, 11 | body, {0, -0.3f, -0.2f}, {0, -0.3f, 0.5f}},
        {right_thigh, 0.28f, 12 | body, {0, -0.2f, 0}, {0, -1.45f, 0}},  {right_shin, 0.24f, 13 | body, {0, -0.1f, 0}, {0, -1.4f, 0}},
        {right_skate, 0.22f, 14 | body, {0, -0.3f, -0.2f}, {0, -0.3f, 0.5f}}, {stick, 0.1f, 15 | queries, {-0.02f, -0.4f, 0.2f}, {-0.23f, -4.3f, 2.1f}},
        {blade, 0.16f, 16 | body, {-0.05f, 0.08f, 0.03f}, {-0.85f, 0.08f, 0.03f}},
    };
    add_volume_table(cartridge, 0x800B1120, skater, false, "skater volumes");
    add_volume_table(cartridge, 0x800B15D0, skater, true, "skater volumes, other hand");
    // The goalie: broad, with a large glove, blocker and pads.
    const std::vector<Volume> goalie = {
        {pelvis, 0.8f, 0 | body, {-0.2f, -0.2f, 0}, {0.2f, 0.2f, 0}},     {torso, 0.85f, 1 | body, {0, 0.3f, 0.05f}, {0, 1.55f, 0.05f}},
        {head, 0.42f, 2 | body, {0, 0.25f, 0}, {0, 0.6f, 0}},             {left_upper_arm, 0.3f, 3 | body, {0, -0.1f, 0}, {0, -0.85f, 0}},
        {left_forearm, 0.55f, 4 | body, {0, -0.3f, 0}, {0.1f, -1.1f, 0}}, {right_upper_arm, 0.3f, 6 | body, {0, -0.1f, 0}, {0, -0.85f, 0}},
        {right_forearm, 0.5f, 7 | body, {0, -0.3f, 0}, {-0.15f, -1.0f, 0}}, {left_thigh, 0.42f, 9 | body, {0, -0.2f, 0}, {0, -1.45f, 0}},
        {left_shin, 0.5f, 10 | body, {0, 0.2f, 0.1f}, {0, -1.4f, 0.1f}},  {left_skate, 0.3f, 11 | body, {0, -0.3f, -0.2f}, {0, -0.3f, 0.5f}},
        {right_thigh, 0.42f, 12 | body, {0, -0.2f, 0}, {0, -1.45f, 0}},   {right_shin, 0.5f, 13 | body, {0, 0.2f, 0.1f}, {0, -1.4f, 0.1f}},
        {right_skate, 0.3f, 14 | body, {0, -0.3f, -0.2f}, {0, -0.3f, 0.5f}}, {stick, 0.14f, 15 | queries, {-0.02f, -0.4f, 0.2f}, {-0.23f, -2.8f, 1.35f}},
        {blade, 0.28f, 16 | body, {-0.05f, 0.1f, 0.05f}, {-1.05f, 0.1f, 0.05f}},
    };
    add_volume_table(cartridge, 0x800B1A80, goalie, false, "goalie volumes");
    // While a scoring chance plays out the goalie keeps his body but not his reach: glove,
    // blocker, pads and stick take no part, and the puck can pass.
    std::vector<Volume> chance = goalie;
    for (Volume& v : chance) {
        if (v.track == left_forearm || v.track == right_forearm || v.track == left_shin || v.track == right_shin ||
            v.track == stick || v.track == blade) {
            v.radius = 0.0f;
        } else {
            v.radius *= 0.6f;
        }
    }
    add_volume_table(cartridge, 0x800B1F30, chance, false, "goalie volumes, scoring chance");
}

} // namespace

void add_figure_art(Cartridge& cartridge, AssetPlan& figures) {
    add_skater_meshes(figures);
    add_goalie_meshes(figures);
    add_referee_meshes(figures);
    // The teams: colours at home and away, the sweater's crest and the goalie's mask.
    const std::vector<std::string> teams = league_short_names(cartridge);
    for (uint32_t t = 0; t < teams.size(); ++t) {
        const Rgb sweater = team_colour(t), trim = team_trim(t);
        figures.palette(teams[t] + "HC", figure_palette(sweater, trim));
        figures.palette(teams[t] + "AC", figure_palette({0.94f, 0.94f, 0.92f}, sweater));
        ci4(figures, teams[t] + "JA", 32, 32, crest_design(32, 32, t));
        ci4(figures, teams[t] + "JB", 16, 16, crest_design(16, 16, t));
        ci4(figures, teams[t] + "GA", 32, 32, mask_design(32, 32, t));
        ci4(figures, teams[t] + "GB", 16, 16, mask_design(16, 16, t));
    }
    figures.palette("REF_PAL", figure_palette({0.95f, 0.95f, 0.95f}, {0.1f, 0.1f, 0.1f}));
    // The trail behind a user's player: a ribbon fading upward.
    figures.image("TRAIL", 16, 16, ImageFormat::Rgba5551, 2, pack_rgba16(16, 16, [](uint32_t x, uint32_t y) {
                      const uint32_t v = 255 - y * 12;
                      return rgba5551(v, v, v, ((x + y) & 3) != 0 && y < 14);
                  }));
    add_part_tables(cartridge);
    add_part_maps(cartridge);
    add_figure_names(cartridge);
    add_volumes(cartridge);
}

} // namespace brelk::cartridge::art
