// The statistics screen after a period: its scene of four boards, one per user, standing side by
// side before the side camera; each board turns half a turn about its width to show the page on
// its other face. The screen's asset holds the page picture every picture slot starts as, the
// board objects and the faces' halves, to which the slots are bound. The layouts are the game's;
// the models and the picture are our own.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cartridge/assets.hpp"
#include "cartridge/constants.hpp"
#include "cartridge/match_art.hpp"
#include "cartridge/screen_data.hpp"

namespace brelk::cartridge {

namespace {

using art::Vertex;

constexpr uint32_t screen_asset = 4;
constexpr uint8_t screen_segment = 4;
// The page picture: 72 pixels wide as the pages' centring assumes, tall enough for their last
// rows; rows are stored bottom row first, as the game renders the pages into them.
constexpr uint16_t page_width = 72, page_height = 200;
// A face loads its page in bands of rows that texture memory holds (25 rows of 144 bytes).
constexpr uint32_t band_rows = 25;
// The board's size in game units, the gap between boards and the face's depth from its middle:
// the screen's view is orthographic, 64 pixels to a unit, so the four boards and their gaps
// take 294 of the 320 pixels across, a face's texel a little under a pixel.
constexpr float board_width = 1.0f, board_height = board_width * page_height / page_width, board_gap = 0.2f, face_depth = 0.02f;
// The kind of the boards' scene nodes: the behaviour table's entry for the board's creation.
constexpr int16_t board_kind = 6;
// The names the screen reads: its scene entry, the page picture and, for each of the eight
// slots, its two models (the face's upper and lower half).
constexpr uint32_t scene_name = 0x800B59E0, page_name = 0x800B59E8;
constexpr uint32_t slot_model_names[8][2] = {{0x800B59F0, 0x800B5A00}, {0x800B5A10, 0x800B5A1C}, {0x800B5A2C, 0x800B5A3C},
                                             {0x800B5A4C, 0x800B5A58}, {0x800B5A68, 0x800B5A78}, {0x800B5A88, 0x800B5A94},
                                             {0x800B5AA4, 0x800B5AB4}, {0x800B5AC4, 0x800B5AD0}};

std::string face_model(uint32_t slot, bool upper) { return "STFACE" + std::to_string(slot) + (upper ? "U" : "D"); }

// Half a face: the page's rows from `first` up to `end` (row 0 the page's bottom), on the board's
// front (facing +z) or its back (facing -z, upside down, so that it reads upright once the board
// has turned half a turn about x). Each band of rows is loaded as a tile of the page picture and
// drawn as one quad seen from its own side only.
uint32_t face_half(AssetBuilder& asset, uint32_t page, uint32_t first, uint32_t end, bool front) {
    const uint32_t line = (2u * page_width + 7) / 8;
    std::vector<uint32_t> dl = {0xB6000000, 0x00001000, 0xB7000000, 0x00002000,  // cull back faces only
                                0xBB000001, 0xFFFFFFFF, 0xBA000E02, 0};           // texturing on, no palette
    for (uint32_t r0 = first; r0 < end; r0 += band_rows) {
        const uint32_t r1 = std::min(end, r0 + band_rows);  // rows r0 .. r1 - 1
        const float z = front ? face_depth : -face_depth, nz = front ? 1.0f : -1.0f, x = board_width / 2;
        auto height = [&](uint32_t row) {
            const float y = board_height * (static_cast<float>(row) / page_height - 0.5f);
            return front ? y : -y;
        };
        const float b = height(r0), t = height(r1), s = page_width;
        // Going round as seen from the face's side (the back's upside down): the corner of the
        // band's last row at -x first, then its first row's, and across. The camera sees +x on
        // its left, where the page's first column goes.
        const Vertex corners[4] = {{-x, t, z, s, static_cast<float>(r1), 0, 0, nz}, {-x, b, z, s, static_cast<float>(r0), 0, 0, nz},
                                   {x, b, z, 0, static_cast<float>(r0), 0, 0, nz}, {x, t, z, 0, static_cast<float>(r1), 0, 0, nz}};
        std::vector<uint8_t> data;
        for (const Vertex& v : corners) art::put_vertex(data, v);
        const uint32_t vertices = asset.add_blob(data, 8);
        const uint32_t tl = 4 * r0, th = 4 * (r1 - 1), sh = 4u * (page_width - 1);
        dl.insert(dl.end(), {0xFD100000 | (page_width - 1u), page,                          // the page, 16-bit RGBA
                             0xF5100000 | (line << 9), 0x07000000, 0xE6000000, 0,           // load tile, load sync
                             0xF4000000 | tl, 0x07000000 | (sh << 12) | th, 0xE7000000, 0,  // the band's rows
                             0xF5100000 | (line << 9), 0x00080200,                          // tile 0, clamped
                             0xF2000000 | tl, (sh << 12) | th,
                             0x04300040, vertices});
        // The x mirrored into the microcode's space turns the triangles round: a, c, b.
        dl.insert(dl.end(), {0xBF000000, (0u << 16) | (20u << 8) | 10u, 0xBF000000, (0u << 16) | (30u << 8) | 20u});
    }
    dl.insert(dl.end(), {0xB8000000, 0});
    return asset.add_words(dl);
}

} // namespace

void add_statistics_screen_data(Cartridge& cartridge) {
    place_texts(cartridge, "statistics scene", {{scene_name, "STATS"}, {page_name, "ST_PAGE"}}, 8);
    std::vector<FixedText> models;
    for (uint32_t n = 0; n < 8; ++n) {
        models.push_back({slot_model_names[n][0], face_model(n, true)});
        models.push_back({slot_model_names[n][1], face_model(n, false)});
    }
    place_texts(cartridge, "statistics board models", models, 12);

    // The asset: the page picture, the board (which draws nothing itself), the stand the boards
    // are set out on, and each slot's two halves, on the front of board n for slot 2n and on its
    // back for slot 2n + 1, as the screen draws a board's next page into its other slot.
    AssetBuilder asset("statistics screen", screen_segment, 2 + 16);
    const uint32_t page = asset.add_halfwords(screen_picture(page_width, page_height, rgba5551(230, 230, 220), rgba5551(210, 215, 225),
                                                      rgba5551(40, 50, 90)));
    asset.add_image({"ST_PAGE", page_width, page_height, 2, ImageFormat::Rgba5551, page, ""});
    asset.add_object({"STBOARD", 1.0f, {}, {{0, 0, 1e6f, 0}}});
    asset.add_object({"STSTAND", 1.0f, {}, {{0, 0, 1e6f, 0}}});
    for (uint32_t n = 0; n < 8; ++n) {
        const bool front = n % 2 == 0;
        asset.add_object({face_model(n, true), 1.0f, {}, {{0, 0, 1e6f, face_half(asset, page, page_height / 2, page_height, front)}}});
        asset.add_object({face_model(n, false), 1.0f, {}, {{0, 0, 1e6f, face_half(asset, page, 0, page_height / 2, front)}}});
    }
    add_asset(cartridge, screen_asset, asset);

    // The scene: the stand at centre ice turned to face the side camera (its x across the view,
    // to the camera's left, its z towards the camera), the four boards on it from left to right,
    // each with its faces.
    art::SceneNode stand{"STSTAND"};
    stand.orientation = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    for (int16_t n = 0; n < 4; ++n) {
        art::SceneNode board{"STBOARD", 0, board_kind, n};
        board.position = {(1.5f - static_cast<float>(n)) * (board_width + board_gap), 0.0f, 0.0f};
        for (uint32_t slot : {2u * static_cast<uint32_t>(n), 2u * static_cast<uint32_t>(n) + 1}) {
            board.children.push_back({face_model(slot, true)});
            board.children.push_back({face_model(slot, false)});
        }
        stand.children.push_back(board);
    }
    add_sound_name_table(cartridge, screen_asset, art::scene_directory({{"STATS", stand}}), "statistics scenes");
}

} // namespace brelk::cartridge
