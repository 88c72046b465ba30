// What the game reads at boot and at every frame: the header, the angle and frame-time constants,
// the video modes, the viewport and the two static display lists of the frame prologue, the
// controller channel masks and the Controller Pak note's identity.
#include <numbers>

#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

namespace {

// The video mode records (80 bytes: type, the common registers, two fields' registers) the game
// picks from: NTSC low-resolution anti-aliased (2) and its PAL counterpart (16). Only the table's
// layout is the game's own; these are the usual values of the console's mode table.
struct VideoMode {
    uint32_t index;
    uint8_t type;
    uint32_t common[9];  // control, width, burst, vertical sync, horizontal sync, leap, h start, x scale, v current
    uint32_t field[5];   // origin, y scale, v start, v burst, v interrupt; both fields alike
};
constexpr VideoMode video_modes[] = {
    {2, 2, {0x311E, 320, 0x03E52239, 0x20D, 0xC15, 0x0C150C15, 0x006C02EC, 0x200, 0}, {0x280, 0x400, 0x002501FF, 0x000E0204, 2}},
    {16, 16, {0x311E, 320, 0x0404233A, 0x271, 0x00170C69, 0x0C6F0C6E, 0x00800300, 0x200, 0}, {0x280, 0x400, 0x005F0239, 0x0009026B, 2}},
};
constexpr uint32_t video_mode_table = 0x800A87A0;
constexpr uint32_t video_mode_size = 80;

// The frame prologue's static display lists, in the microcode family's encoding. Their contents
// are ours: the usual start of a frame, the RSP state first (geometry modes, texturing off), then
// the RDP state (one-cycle mode, full-screen scissor, and the opaque depth-buffered surface with
// its texture-times-shade combiner). That surface is the scene's first render-mode class: the
// scene emits a class's mode only when it differs from the class it emitted last, in this frame
// or the one before, so a frame whose first object is of the class the last one ended with (the
// ice after the marker under the puck) draws it in the state this list leaves.
constexpr uint32_t rsp_init_list[][2] = {
    {0xB6000000, 0xFFFFFFFF},  // clear every geometry mode
    {0xB7000000, 0x00002205},  // depth buffer, shading, smooth shading, back-face culling
    {0xBB000000, 0x00000000},  // texturing off
    {0xE7000000, 0x00000000},  // pipe sync
    {0xB8000000, 0x00000000},  // end
};
constexpr uint32_t rdp_init_list[][2] = {
    {0xE7000000, 0x00000000},  // pipe sync
    {0xBA001402, 0x00000000},  // one-cycle mode
    {0xED000000, 0x005003C0},  // scissor 0,0 - 320,240
    {0xF9000000, 0x00000000},  // blend colour
    {0xFA000000, 0xFFFFFFFF},  // primitive colour
    {0xFB000000, 0x00000000},  // environment colour
    {0xFC121824, 0xFF33FFFF},  // combiner: texel times shade, colour and alpha
    {0xB900031D, 0x00442078},  // render mode: anti-aliased opaque surface, depth compared and written
    {0xE7000000, 0x00000000},  // pipe sync
    {0xB8000000, 0x00000000},  // end
};

} // namespace

void add_boot_data(Cartridge& cartridge) {
    cartridge.write_header("BRELK 64 GAME", "NBK", 0);

    // Degrees to radians and back, and the frame times at 60 and 50 Hz.
    cartridge.place_guest(0x800A9520, 32, "angle and frame-time constants")
        .f64(0, std::numbers::pi / 180.0)
        .f64(8, 180.0 / std::numbers::pi)
        .f64(16, 1.0 / 60.0)
        .f64(24, 1.0 / 50.0);

    for (const VideoMode& mode : video_modes) {
        Region record = cartridge.place_guest(video_mode_table + video_mode_size * mode.index, video_mode_size,
                                              "video mode " + std::to_string(mode.index));
        record.u8(0, mode.type);
        for (uint32_t w = 0; w < 9; ++w) record.u32(4 + 4 * w, mode.common[w]);
        for (uint32_t f = 0; f < 2; ++f) {
            for (uint32_t w = 0; w < 5; ++w) record.u32(40 + 20 * f + 4 * w, mode.field[w]);
        }
    }

    // The viewport in quarter pixels: a 320x240 screen, its centre, the depth range.
    cartridge.place_guest(0x8009F350, 16, "viewport")
        .s16(0, 640).s16(2, 480).s16(4, 511).s16(6, 0)
        .s16(8, 640).s16(10, 480).s16(12, 511).s16(14, 0);
    Region rdp = cartridge.place_guest(0x800B8300, 0x58, "frame prologue RDP list");
    for (uint32_t i = 0; i < std::size(rdp_init_list); ++i) rdp.u32(8 * i, rdp_init_list[i][0]).u32(8 * i + 4, rdp_init_list[i][1]);
    Region rsp = cartridge.place_guest(0x800B8358, 0x38, "frame prologue RSP list");
    for (uint32_t i = 0; i < std::size(rsp_init_list); ++i) rsp.u32(8 * i, rsp_init_list[i][0]).u32(8 * i + 4, rsp_init_list[i][1]);

    // The controller channel masks of port 0: channel 0 is B, channel 1 A.
    cartridge.place_guest(0x800A4370, 4, "controller channel masks").u32(0, 0x40008000);

    // The pak note: game name and extension in the pak's own character set (0x0F a space,
    // 0x10-0x19 the digits, 0x1A-0x33 the letters), and the template of the game file's 32-byte
    // header: its signature, an empty checksum, version 1, and room for the options.
    const uint8_t note_name[16] = {0x1B, 0x2B, 0x1E, 0x25, 0x24, 0x0F, 0x16, 0x14};  // BRELK 64
    cartridge.place_guest(0x800A3310, 16, "pak note name").bytes(0, note_name);
    cartridge.place_guest(0x800A3320, 4, "pak note extension").u8(0, 0x1A);  // A
    cartridge.place_guest(0x800A3324, 32, "pak file header template").text(0, "BRELKPAK", 8).u8(0x0C, 1);
}

} // namespace brelk::cartridge
