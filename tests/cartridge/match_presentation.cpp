// The sequences round the play: the pre-match presentation (its stage, lights and the two teams'
// mascots, built from a model file at a fixed place of the ROM and animated by it) and the
// end-of-period scenes (lettering that flies in front of the camera). The layouts are the game's;
// the models, clips, texts and names are ours.
#include <bit>
#include <cmath>

#include "cartridge/match_art.hpp"
#include "cartridge/match_motion.hpp"
#include "cartridge/match_scene.hpp"
#include "cartridge/streams.hpp"

namespace brelk::cartridge::art {

namespace {

using namespace motion;

void put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void push32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    put32(out, out.size() - 4, v);
}
uint16_t colour(uint32_t r, uint32_t g, uint32_t b) { return rgba5551(r, g, b); }

// ---- The presentation.

// The mascot: the skaters' skeleton without skates and stick, a bear in a team sweater; the
// part table the presentation builds it from (its tracks named as the skaters', so that the
// model file's clip moves it).
struct MascotPart {
    Track track;
    const char* mesh;
};
constexpr MascotPart mascot_parts[11] = {
    {pelvis, "MS_PELVIS"}, {torso, "MS_TORSO"},   {head, "MS_HEAD"},    {left_upper_arm, "MS_UPARM"},
    {left_forearm, "MS_PAW"}, {right_upper_arm, "MS_UPARM"}, {right_forearm, "MS_PAW"}, {left_thigh, "MS_THIGH"},
    {left_shin, "MS_FOOT"}, {right_thigh, "MS_THIGH"}, {right_shin, "MS_FOOT"},
};

void add_mascot(AssetPlan& plan) {
    // Fur in two browns with a lighter belly, and the face.
    rgba16(plan, "MS_FUR", 16, 16, pattern_colours(16, 16, {{5, 4, 3, 2}, 6, 2, 0.2f},
                                                   {colour(70, 40, 20), colour(90, 54, 28), colour(112, 70, 36), colour(134, 86, 44),
                                                    colour(156, 102, 54), colour(178, 120, 66), colour(210, 170, 120)}));
    rgba16(plan, "MS_FACE", 16, 16, [](uint32_t x, uint32_t y) -> uint16_t {
        if (y >= 5 && y < 7 && (x == 4 || x == 11)) return colour(16, 16, 16);       // eyes
        if (y >= 9 && y < 13 && x >= 5 && x < 11) return y == 9 && x >= 7 && x < 9 ? colour(16, 16, 16) : colour(210, 170, 120);  // muzzle
        return x < 8 ? colour(134, 86, 44) : colour(112, 70, 36);
    });
    auto box = [](std::array<float, 3> lo, std::array<float, 3> hi) {
        Mesh m;
        m.box(lo, hi, 0, 0, 15, 15);
        return m;
    };
    Mesh torso = box({-0.9f, 0.0f, -0.6f}, {0.9f, 2.0f, 0.7f});
    Mesh head = box({-0.6f, 0.0f, -0.55f}, {0.6f, 1.1f, 0.6f});
    head.box({-0.6f, 1.0f, -0.1f}, {-0.3f, 1.35f, 0.1f}, 0, 0, 15, 15);  // the ears
    head.box({0.3f, 1.0f, -0.1f}, {0.6f, 1.35f, 0.1f}, 0, 0, 15, 15);
    plan.object({"MS_PELVIS", 1.0f, {level(box({-0.85f, -0.6f, -0.6f}, {0.85f, 0.3f, 0.6f}), "MS_FUR")}});
    plan.object({"MS_TORSO", 1.0f, {level(torso, "MS_FUR")}});
    plan.object({"MS_HEAD", 1.0f, {level(head, "MS_FACE")}});
    plan.object({"MS_UPARM", 1.0f, {level(box({-0.25f, -0.95f, -0.25f}, {0.25f, 0.05f, 0.25f}), "MS_FUR")}});
    plan.object({"MS_PAW", 1.0f, {level(box({-0.22f, -1.05f, -0.22f}, {0.22f, 0.0f, 0.22f}), "MS_FUR")}});
    plan.object({"MS_THIGH", 1.0f, {level(box({-0.32f, -1.6f, -0.32f}, {0.32f, 0.05f, 0.32f}), "MS_FUR")}});
    plan.object({"MS_FOOT", 1.0f, {level(box({-0.3f, -1.55f, -0.35f}, {0.3f, 0.0f, 0.6f}), "MS_FUR")}});
}

// The stage: a red carpet across the ice with a backdrop behind the players, two light stands
// and the league's banner over the backdrop.
void add_stage(Cartridge& cartridge, AssetPlan& plan) {
    rgba16(plan, "PR_CARPET", 16, 16, pattern_colours(16, 16, {{6, 5, 4, 3}, 7, 4, 0.25f},
                                                      {colour(90, 10, 16), colour(110, 14, 20), colour(130, 18, 24), colour(150, 22, 28),
                                                       colour(170, 26, 32), colour(190, 30, 36), colour(210, 36, 40), colour(230, 190, 60)}));
    const TextMask league = text_mask(cartridge, "BRELK 64", 64, 16);
    rgba16(plan, "PR_BACK", 64, 16, [league](uint32_t x, uint32_t y) -> uint16_t {
        if (league.at(x, y) != 0) return colour(255, 220, 80);
        const uint32_t q = (y >= 8 ? 2 : 0) + (x >= 32 ? 1 : 0);
        return ((x / 4 + y / 4) & 1) ? colour(20, 30, 90 + 20 * q) : colour(30, 44, 110 + 20 * q);
    });
    rgba16(plan, "PR_METAL", 8, 8, pattern_colours(8, 8, {{3, 2, 1, 0}, 4, 2, 0.3f}, {colour(80, 80, 90), colour(120, 120, 130), colour(160, 160, 170), colour(200, 200, 210), colour(255, 250, 220)}));
    Mesh stage;
    stage.floor(-12.0f, -6.0f, 12.0f, 6.0f, 0.05f, 0, 0, 15, 15);
    plan.object({"PR_STAGE", 1.0f, {level(stage, "PR_CARPET")}});
    Mesh backdrop;
    backdrop.wall(14.0f, -8.0f, -14.0f, -8.0f, 0.0f, 10.0f, 0, 0, 63, 15);
    plan.object({"PR_BANNER", 1.0f, {level(backdrop, "PR_BACK")}});
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? 13.0f : -13.0f;
        Mesh stand;
        stand.box({x - 0.15f, 0.0f, -5.15f}, {x + 0.15f, 12.0f, -4.85f}, 0, 0, 7, 7);
        stand.box({x - 0.8f, 12.0f, -5.5f}, {x + 0.8f, 13.0f, -4.5f}, 0, 0, 7, 7);
        plan.object({side == 0 ? "PR_LIGHTL" : "PR_LIGHTR", 1.0f, {level(stand, "PR_METAL")}});
    }
}

// The presentation's names and constants, and its model file at its place in the ROM.
void add_presentation_data(Cartridge& cartridge) {
    // The mascots' part table: pivots, track, parent track and mesh; a part under the root has
    // no parent name. Eleven parts and the empty entry that ends the table fill its room.
    Region table = cartridge.place_guest(0x800ADAF8, 60 * 12, "presented model parts");
    for (uint32_t i = 0; i < 11; ++i) {
        const MascotPart& m = mascot_parts[i];
        const Part& part = parts()[m.track];
        for (uint32_t k = 0; k < 3; ++k) table.f32(60 * i + 4 * k, part.pivot[k]);
        table.text(60 * i + 0x0C, track_names()[m.track], 16);
        table.text(60 * i + 0x1C, part.parent == m.track ? "" : track_names()[part.parent], 16);
        table.text(60 * i + 0x2C, m.mesh, 16);
    }
    place_texts(cartridge, "presentation name",
                {{0x800ADDC8, "PR_LIGHTL"}, {0x800ADDD8, "PR_LIGHTR"}, {0x800ADDE8, "PR_BANNER"}, {0x800ADDF8, "PR_STAGE"}}, 16);
    // The mascots' places: beside the players (at x 4 and -4), a step back, their hips at the
    // skeleton's height.
    cartridge.place_guest(0x800A5150, 24, "presented model places").f32(0, 8.0f).f32(4, 3.75f).f32(8, -3.0f).f32(12, -8.0f).f32(16, 3.75f).f32(20, -3.0f);
    // The lights: a warm key light from above the camera's right and a cool fill from its left.
    cartridge.place_guest(0x800A5168, 48, "presentation lights")
        .f32(0x00, -0.40f).f32(0x04, -0.80f).f32(0x08, -0.45f)    // first direction
        .f32(0x0C, 0.50f).f32(0x10, -0.60f).f32(0x14, -0.62f)     // second direction
        .f32(0x18, 1.00f).f32(0x1C, 0.92f).f32(0x20, 0.80f)       // first colour
        .f32(0x24, 0.45f).f32(0x28, 0.55f).f32(0x2C, 0.75f);      // second colour
    cartridge.place_guest(0x800ADE3C, 4, "presentation ambient light").f32(0, 0.45f);
    cartridge.place_guest(0x800ADE50, 8, "second mascot's delay").f64(0, 0.6);
    // The model file: the cheer of the skaters' clips, its only clip.
    std::vector<Clip> clips;
    for (const Clip& c : skater_clips()) {
        if (c.name == "CHEER") clips.push_back(c);
    }
    if (clips.empty()) throw CartridgeError("the skaters' clips have no CHEER for the mascots");
    const std::vector<uint8_t> stream = lzss_stream(model_file(clips));
    cartridge.place(0x21B860, static_cast<uint32_t>(stream.size()), "presented model file").bytes(0, stream);
}

// ---- The end-of-period scenes.

// A plate of lettering: its text across a dark glass panel, 48 by 12 (in the scene's units, an
// eighth of the camera's). Its texture, 96 by 20 texels of 16 bits, fits texture memory (4 KB).
void add_plate(Cartridge& cartridge, AssetPlan& plan, const std::string& name, const std::string& text, uint16_t ink) {
    constexpr uint32_t w = 96, h = 20;
    if (text_width(cartridge, text) + 4 > w) throw CartridgeError("the plate's text '" + text + "' is wider than its texture");
    const TextMask mask = text_mask(cartridge, text, w, h);
    rgba16(plan, name + "TX", w, h, [mask, ink](uint32_t x, uint32_t y) -> uint16_t {
        if (mask.at(x, y) != 0) return ink;
        if (x < 1 || y < 1 || x + 2 > w || y + 2 > h) return colour(220, 220, 230);
        return ((x / 4 + y / 4) & 1) ? colour(16, 24, 60) : colour(24, 36, 80 + y * 4);
    });
    Mesh plate;
    plate.wall(24.0f, 0.0f, -24.0f, 0.0f, -6.0f, 6.0f, 0, 0, w - 1, h - 1);
    plan.object({name, 1.0f, {level(plate, name + "TX")}});
}

// A cut-scene block: the count at +0x20, then entries of 0x48 bytes each followed by its key
// times and key values: the mesh, no parent, the start place, one translation track (x, y and
// z, raw keys, from the start place) and its clip, which stops on its last key. Each plate flies in from the left, a
// little after the one before, overshoots and settles.
std::vector<uint8_t> cut_scene(const std::vector<std::pair<std::string, float>>& plates) {
    std::vector<uint8_t> out(0x24, 0);
    put32(out, 0x20, static_cast<uint32_t>(plates.size()));
    for (std::size_t i = 0; i < plates.size(); ++i) {
        const std::size_t e = out.size();
        out.resize(e + 0x48, 0);
        const std::string& mesh = plates[i].first;
        std::copy(mesh.begin(), mesh.end(), out.begin() + static_cast<std::ptrdiff_t>(e + 4));
        out[e + 0x24] = 0xFF, out[e + 0x25] = 0xFF;
        // The last plate leads: the scene's animation ends with it.
        if (i + 1 == plates.size()) out[e + 0x27] = 0x02;
        // The start place is the node's pivot: the keys move the plate from it.
        put32(out, e + 0x2C, std::bit_cast<uint32_t>(plates[i].second));
        put32(out, e + 0x34, 0x00700003);  // translation x, y and z; three components a key
        const uint8_t t0 = static_cast<uint8_t>(6 * i);
        const uint8_t ticks[4] = {0, static_cast<uint8_t>(t0 + 1), static_cast<uint8_t>(t0 + 13), static_cast<uint8_t>(t0 + 19)};
        const float xs[4] = {-120.0f, -120.0f, 6.0f, 0.0f};
        out[e + 0x3C] = 4;  // keys; end mode 0, key times from the first
        put32(out, e + 0x40, static_cast<uint32_t>(out.size() - e));
        out.insert(out.end(), ticks, ticks + 4);
        put32(out, e + 0x44, static_cast<uint32_t>(out.size() - e));
        for (float x : xs) {
            for (float v : {x, 0.0f, 0.0f}) push32(out, std::bit_cast<uint32_t>(v));
        }
        put32(out, e, i + 1 < plates.size() ? static_cast<uint32_t>(out.size()) : 0u);
    }
    return out;
}

void add_cut_scenes(Cartridge& cartridge, AssetPlan& plan) {
    const uint16_t white = colour(255, 255, 255), gold = colour(255, 210, 60);
    add_plate(cartridge, plan, "CS_END", "END OF", white);
    add_plate(cartridge, plan, "CS_1ST", "1ST", gold);
    add_plate(cartridge, plan, "CS_2ND", "2ND", gold);
    add_plate(cartridge, plan, "CS_PERIOD", "PERIOD", white);
    add_plate(cartridge, plan, "CS_REGUL", "REGULATION", gold);
    add_plate(cartridge, plan, "CS_FINAL", "FINAL", gold);
    add_plate(cartridge, plan, "CS_SCORE", "SCORE", white);
    // The camera-fixed object and the scene's set under it draw nothing themselves.
    plan.empty_object("CAM");
    plan.empty_object("SET");
    // Scene 0 after the first and second periods (the second swaps 1ST for 2ND), scene 1 after
    // the third period and later ones, scene 2 when the game is over.
    Region offsets = cartridge.place_guest(0x800A5B80, 12, "cut-scene offsets");
    const std::vector<std::pair<std::string, float>> scenes[3] = {
        {{"CS_END", 14.0f}, {"CS_1ST", 0.0f}, {"CS_PERIOD", -14.0f}},
        {{"CS_END", 7.0f}, {"CS_REGUL", -7.0f}},
        {{"CS_FINAL", 7.0f}, {"CS_SCORE", -7.0f}},
    };
    for (uint32_t s = 0; s < 3; ++s) offsets.u32(4 * s, add_stream(cartridge, cut_scene(scenes[s]), "cut-scene " + std::to_string(s)));
    place_texts(cartridge, "end-of-period scene name",
                {{0x800ADE08, "CAM"}, {0x800ADE0C, "CAMERA"}, {0x800ADE14, "SET"}, {0x800ADE18, "CUTSET"},
                 {0x800ADE24, "CS_1ST"}, {0x800ADE2C, "CS_2ND"}},
                16);
}

} // namespace

void add_presentation_art(Cartridge& cartridge, AssetPlan& match) {
    AssetPlan presentation("presentation", presentation_segment, presentation_directory);
    add_mascot(presentation);
    add_stage(cartridge, presentation);
    add_asset(cartridge, presentation_asset, presentation.build(), presentation.name());
    add_presentation_data(cartridge);
    add_cut_scenes(cartridge, match);
}

} // namespace brelk::cartridge::art
