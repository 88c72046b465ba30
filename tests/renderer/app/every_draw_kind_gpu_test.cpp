// One frame with a draw call of every kind the emulation makes, through the whole renderer on
// lavapipe (validation layer on): F3DEX2 display lists and a raw RDP list draw, into two
// framebuffer pairs, fill rectangles, shaded RSP triangles of three vertex loads (two draw calls
// in the first pair, one in the second), texture and flipped texture rectangles of a
// four-colour texture loaded with LoadBlock, and shaded RDP triangles. Each draw call's pixels
// are checked where the pipeline left them: in guest memory, rendered there at the full sync by
// the emulation's own framebuffer renderer, and in the pictures the present thread showed of
// both framebuffers, drawn by the workload thread. Every draw call takes its geometry from its
// own place in the frame's lists, so a call that read another's vertices or indices shows.
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "presented_frames.hpp"
#include "rdp_triangle_encoder.hpp"

namespace {

using namespace Tessera;
using namespace presented_frames;

constexpr uint32_t FirstListAt = 0x230000, SecondListAt = 0x231000, RDPListAt = 0x232000;
constexpr uint32_t FrameVerticesAt = 0x238000, IdentityAt = 0x239000, TextureAt = 0x23A000;
constexpr uint32_t Width = 320;

// Other-mode words: no dithering, point sampling, texels not converted from YUV, and a blender
// that passes the combiner's colour through.
constexpr uint32_t OneCycleH = (6u << 9) | 0xF0;
constexpr uint32_t FillH = (3u << 20) | OneCycleH;
constexpr uint32_t PassThroughL = 0x0F0A4000;

// A combiner whose output is its D input in both cycles, for colour and alpha: 1 texel 0,
// 3 primitive, 4 shade.
std::pair<uint32_t, uint32_t> combinerOf(uint32_t d) {
    const uint32_t a = 8, b = 8, c = 16, alphaZero = 7;
    const uint32_t L = (a << 20) | (c << 15) | (alphaZero << 12) | (alphaZero << 9) | (a << 5) | c;
    const uint32_t H = (b << 28) | (b << 24) | (alphaZero << 21) | (alphaZero << 18) | (d << 15) | (alphaZero << 12) | (d << 9) |
                       (d << 6) | (alphaZero << 3) | d;
    return {0xFC000000 | L, H};
}

// An RGBA 5-5-5-1 colour and the 8-bit channels it stands for.
constexpr uint16_t rgba16(uint32_t r, uint32_t g, uint32_t b) { return uint16_t((r << 11) | (g << 6) | (b << 1) | 1); }
struct Color {
    int r, g, b;
};
Color expanded(uint16_t c) {
    auto channel = [](uint32_t v) { return int((v * 255 + 15) / 31); };
    return {channel(c >> 11), channel((c >> 6) & 31), channel((c >> 1) & 31)};
}

constexpr uint16_t FillA = rgba16(4, 4, 12), FillB = rgba16(12, 4, 4);
// The texture's quadrants, top-left, top-right, bottom-left, bottom-right.
constexpr uint16_t Quadrants[4] = {rgba16(31, 0, 0), rgba16(0, 31, 0), rgba16(0, 0, 31), rgba16(31, 31, 31)};
constexpr Color Red{255, 0, 0}, Green{0, 255, 0}, Yellow{255, 255, 0}, Cyan{0, 255, 255}, Magenta{255, 0, 255};

// A pixel that one draw call, and nothing drawn after it, decides.
struct Probe {
    std::string what;
    uint32_t x, y;
    Color color;
};

// The four quadrants of a 32-pixel texture rectangle at (x, y); a flipped one swaps s and t,
// so the top-right and bottom-left quadrants trade places.
std::vector<Probe> rectangleProbes(const char* what, uint32_t x, uint32_t y, bool flipped) {
    const int order[4] = {0, flipped ? 2 : 1, flipped ? 1 : 2, 3};
    const uint32_t at[4][2] = {{x + 8, y + 8}, {x + 24, y + 8}, {x + 8, y + 24}, {x + 24, y + 24}};
    static const char* const corner[4] = {" top left", " top right", " bottom left", " bottom right"};
    std::vector<Probe> probes;
    for (int q = 0; q < 4; q++) probes.push_back({std::string(what) + corner[q], at[q][0], at[q][1], expanded(Quadrants[order[q]])});
    return probes;
}

class EveryDrawKind : public PresentedFrames {
protected:
    void SetUp() override {
        PresentedFrames::SetUp();
        if (IsSkipped()) return;
        for (uint32_t t = 0; t < 8; t++) {
            for (uint32_t s = 0; s < 8; s++) putHalf(TextureAt + (t * 8 + s) * 2, Quadrants[(t >= 4 ? 2 : 0) + (s >= 4 ? 1 : 0)]);
        }
        reference::FixedMatrix identity{};
        for (int k = 0; k < 4; k++) identity[k * 5] = reference::toFixed(1.0);
        reference::writeMatrix(rdram.data(), IdentityAt, identity);
        writeFrame();
    }

    void store(uint32_t address, const scene::Encoder& list) {
        for (const scene::Command& command : list.commands) {
            storeCommand(address, command.w0, command.w1);
            address += 8;
        }
    }

    // Three vertices of one colour; on screen x = 160 + 1.6 x and y = 120 - 1.2 y.
    uint32_t vertexBlock = 0;
    uint32_t writeTriangle(std::array<int16_t, 6> xy, Color c) {
        const uint32_t at = FrameVerticesAt + 48 * vertexBlock++;
        for (uint32_t k = 0; k < 3; k++) {
            const reference::Vertex v{xy[2 * k], xy[2 * k + 1], 0, 0, 0, {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255}};
            reference::writeVertex(rdram.data(), at + 16 * k, v);
        }
        return at;
    }

    static void rspSetup(scene::Encoder& list) {
        list.matrix(ProjectionAt, true, true, false);
        list.matrix(IdentityAt, false, true, false);
        list.viewport(ViewportAt);
        list.clearGeometryMode(0xFFFFFFFF);
        list.setGeometryMode(0x4 | 0x200000); // shade, smooth
        list.texture(0xFFFF, 0xFFFF, 0, false);
    }
    static void otherMode(scene::Encoder& list, uint32_t h) { list.rdp(0xEF000000 | h, PassThroughL); }
    static void combine(scene::Encoder& list, uint32_t d) {
        const auto [w0, w1] = combinerOf(d);
        list.rdp(w0, w1);
    }
    static void fill(scene::Encoder& list, uint16_t color) {
        otherMode(list, FillH);
        list.rdp(0xF7000000, (uint32_t(color) << 16) | color);
        list.rdp(0xF6000000 | (1276u << 12) | 956u, 0);
        list.rdp(0xE7000000, 0);
    }
    // A 32-pixel square at (x, y) showing the 8x8 texture at four times its size.
    static void textureRectangle(scene::Encoder& list, uint32_t x, uint32_t y, bool flipped) {
        list.textureRectangle(x << 2, y << 2, (x + 32) << 2, (y + 32) << 2, 0, 0, 0x01000100);
        if (flipped) {
            // The same command with the flipped opcode.
            scene::Command& first = list.commands[list.commands.size() - 3];
            first.w0 = (first.w0 & 0x00FFFFFF) | 0xE5000000;
        }
    }

    void writeFrame() {
        // The first pair: a fill, two RSP draw calls of their own vertex loads, and the two kinds
        // of texture rectangle.
        scene::Encoder first(scene::Family::F3DEX2);
        first.colorImage(0, 2, Width, Framebuffers[0]);
        first.rdp(0xED000000, (1280u << 12) | 960u);
        fill(first, FillA);
        rspSetup(first);
        otherMode(first, OneCycleH);
        combine(first, 4);
        first.vertices(writeTriangle({-90, 80, -50, 80, -90, 30}, Red), 3, 0);
        first.triangles({{0, 1, 2}});
        // A new combiner closes the first draw call.
        combine(first, 3);
        first.rdp(0xFA000000, 0x00FF00FF);
        first.vertices(writeTriangle({-30, 80, 10, 80, -30, 30}, Magenta), 3, 0);
        first.triangles({{0, 1, 2}});
        // The texture: 8x8 texels of 16 bits loaded as one block, sampled by tile 0.
        first.textureImage(0, 2, 1, TextureAt);
        first.rdp(0xF5000000 | (2u << 19), 7u << 24);
        first.rdp(0xE6000000, 0);
        first.rdp(0xF3000000, (7u << 24) | (63u << 12) | 1024u);
        first.rdp(0xE7000000, 0);
        first.rdp(0xF5000000 | (2u << 19) | (2u << 9), (2u << 18) | (3u << 14) | (2u << 8) | (3u << 4));
        first.rdp(0xF2000000, (28u << 12) | 28u);
        combine(first, 1);
        textureRectangle(first, 200, 20, false);
        textureRectangle(first, 250, 20, true);
        first.end();
        store(FirstListAt, first);

        // The RDP list: a shaded triangle in the first pair, then the second pair's fill and
        // triangle.
        std::vector<uint32_t> words;
        auto command = [&](uint32_t w0, uint32_t w1) { words.insert(words.end(), {w0, w1}); };
        auto triangle = [&](double x0, double y0, Color c) {
            rdp_encoder::Vertex v[3];
            const double xy[3][2] = {{x0, y0}, {x0 + 70, y0}, {x0, y0 + 80}};
            for (int k = 0; k < 3; k++) {
                v[k].x = xy[k][0], v[k].y = xy[k][1];
                v[k].r = c.r, v[k].g = c.g, v[k].b = c.b, v[k].a = 255;
            }
            const rdp_encoder::Command encoded = rdp_encoder::encode(0x0C, v, 0, 0);
            words.insert(words.end(), encoded.words.begin(), encoded.words.end());
        };
        const auto [shadeL, shadeH] = combinerOf(4);
        command(0x2F000000 | OneCycleH, PassThroughL);
        command(0x3C000000 | (shadeL & 0x00FFFFFF), shadeH);
        triangle(20, 120, Yellow);
        command(0x27000000, 0);
        command(0x3F000000 | (2u << 19) | (Width - 1), Framebuffers[1]);
        command(0x2F000000 | FillH, PassThroughL);
        command(0x37000000, (uint32_t(FillB) << 16) | FillB);
        command(0x36000000 | (1276u << 12) | 956u, 0);
        command(0x27000000, 0);
        command(0x2F000000 | OneCycleH, PassThroughL);
        triangle(120, 120, Cyan);
        for (size_t k = 0; k < words.size(); k++) putWord(RDPListAt + uint32_t(4 * k), words[k]);
        rdpListEnd = RDPListAt + uint32_t(4 * words.size());

        // The second pair goes on with a third vertex load and a texture rectangle, and the
        // frame ends.
        scene::Encoder second(scene::Family::F3DEX2);
        rspSetup(second);
        combine(second, 4);
        second.vertices(writeTriangle({50, 80, 90, 80, 50, 30}, Magenta), 3, 0);
        second.triangles({{0, 1, 2}});
        combine(second, 1);
        textureRectangle(second, 200, 150, false);
        second.rdp(0xE9000000, 0); // full sync
        second.end();
        store(SecondListAt, second);
    }

    void runFrame() {
        auto highLevel = [&](uint32_t address) {
            app->emulationState->rsp->reset();
            app->dlInterpreter->loadUCodeGBI(TextAt, DataAt, true);
            app->processDisplayLists(rdram.data(), address, 0, true);
        };
        highLevel(FirstListAt);
        app->processDisplayLists(rdram.data(), RDPListAt, rdpListEnd, false);
        highLevel(SecondListAt);
    }

    // Shows framebuffer n and returns the picture its present showed.
    HookedFrame show(uint32_t n) {
        const uint32_t registers[14] = {2, Framebuffers[n] + 2 * Width, Width, 0, 0, 0, 0, 0, 0, (0x6C << 16) | 0x2EC,
                                        (0x25 << 16) | 0x1FF, 0, 0x200, 0x400};
        std::memcpy(vi, registers, sizeof(vi));
        app->updateScreen();
        waitUntilShown();
        std::vector<HookedFrame> frames = framesOf(app->emulationState->lastPresentId);
        if (frames.empty()) return {};
        return std::move(frames.back());
    }

    uint16_t guestPixel(uint32_t n, uint32_t x, uint32_t y) {
        uint16_t value;
        std::memcpy(&value, rdram.data() + ((Framebuffers[n] + (y * Width + x) * 2) ^ 2), 2);
        return value;
    }

    uint32_t rdpListEnd = 0;
};

std::string channels(int r, int g, int b) { return std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b); }

TEST_F(EveryDrawKind, EachDrawCallOfTheFrameDrawsItsOwnGeometryInGuestMemoryAndOnScreen) {
    startApplication();
    runFrame();

    std::vector<Probe> probes[2];
    probes[0] = {{"fill", 300, 200, expanded(FillA)},
                 {"first RSP triangle", 24, 32, Red},
                 {"second RSP triangle", 120, 32, Green},
                 {"RDP triangle", 28, 128, Yellow},
                 {"the second pair's RSP triangle is not drawn here", 290, 30, expanded(FillA)},
                 {"the second pair's RDP triangle is not drawn here", 128, 128, expanded(FillA)}};
    for (const Probe& p : rectangleProbes("texture rectangle", 200, 20, false)) probes[0].push_back(p);
    for (const Probe& p : rectangleProbes("flipped texture rectangle", 250, 20, true)) probes[0].push_back(p);
    probes[1] = {{"fill", 300, 200, expanded(FillB)},
                 {"RSP triangle", 248, 32, Magenta},
                 {"RDP triangle", 128, 128, Cyan},
                 {"the first pair's RSP triangle is not drawn here", 24, 32, expanded(FillB)},
                 {"the first pair's texture rectangle is not drawn here", 208, 28, expanded(FillB)}};
    for (const Probe& p : rectangleProbes("texture rectangle", 200, 150, false)) probes[1].push_back(p);

    // Rendered into guest memory at the full sync, as 5-5-5-1 pixels.
    for (uint32_t n = 0; n < 2; n++) {
        for (const Probe& p : probes[n]) {
            const Color seen = expanded(guestPixel(n, p.x, p.y));
            EXPECT_TRUE(std::abs(seen.r - p.color.r) <= 9 && std::abs(seen.g - p.color.g) <= 9 && std::abs(seen.b - p.color.b) <= 9)
                << "framebuffer " << n << " in guest memory, " << p.what << " at " << p.x << ", " << p.y << ": "
                << channels(seen.r, seen.g, seen.b) << " instead of " << channels(p.color.r, p.color.g, p.color.b);
        }
    }

    // Drawn by the workload thread and shown by the present thread.
    for (uint32_t n = 0; n < 2; n++) {
        SCOPED_TRACE("framebuffer " + std::to_string(n) + " on screen");
        HookedFrame frame = show(n);
        ASSERT_NE(frame.readback, nullptr);
        ASSERT_GE(frame.width, Width);
        ASSERT_GE(frame.height, 240u);
        for (const Probe& p : probes[n]) {
            const std::array<uint8_t, 4> seen = frame.pixel(p.x, p.y);
            EXPECT_TRUE(std::abs(seen[0] - p.color.r) <= 4 && std::abs(seen[1] - p.color.g) <= 4 && std::abs(seen[2] - p.color.b) <= 4)
                << p.what << " at " << p.x << ", " << p.y << ": " << channels(seen[0], seen[1], seen[2]) << " instead of "
                << channels(p.color.r, p.color.g, p.color.b);
        }
    }
}

} // namespace
