// The raster shaders on lavapipe (validation layer on): a table of RDP states drawn as flat
// rectangles, each in its own cell of one target, through the uber pipelines and through the
// specialised ones, at one and four samples, against the CPU model of raster_model.hpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "gpu/raster_descriptor_sets.hpp"
#include "raster/raster_shader_cache.hpp"
#include "raster_model.hpp"
#include "vulkan_test_device.hpp"

namespace {

using namespace kiln;
using Tessera::RasterShader;
using Tessera::RasterShaderCache;
using Tessera::ShaderDescription;

// A cell is as many pixels wide as the texture has texels, so the default coordinates 0 to 8 step
// one texel a pixel at scale 1.
constexpr uint32_t Cell = 8;
constexpr uint32_t Columns = 16;
constexpr uint32_t TextureSize = 8;
// Both the clear colour of the target and the memory colour the model blends with. A pixel the
// model leaves undrawn is expected to keep it.
const raster_model::Bytes Background = {40, 80, 120, 200};

// One combiner cycle in the SetCombine command's raw field values.
struct Mux {
    // The colour inputs a, b, c, d come first, then the alpha inputs aa, ab, ac, ad; each group is
    // used as (A - B) * C + D.
    uint32_t a, b, c, d, aa, ab, ac, ad;
};
// Raw values used below.
enum : uint32_t { C_COMBINED = 0, C_TEX0 = 1, C_TEX1 = 2, C_PRIM = 3, C_SHADE = 4, C_ENV = 5 };
// The same number picks different inputs in different fields: 7 is noise in colour A, K4 in colour
// B and zero in colour D. A constant is therefore valid only in the field its prefix stands for.
constexpr uint32_t A_ONE = 6, A_NOISE = 7, A_ZERO = 8;       // colour A
constexpr uint32_t B_CENTER = 6, B_K4 = 7, B_ZERO = 8;       // colour B
constexpr uint32_t CC_PRIM_ALPHA = 10, CC_ZERO = 16;         // colour C
constexpr uint32_t D_ONE = 6, D_ZERO = 7;                    // colour D
constexpr uint32_t AL_ONE = 6, AL_ZERO = 7;                  // alpha A, B, D
constexpr uint32_t AC_PRIM = 3, AC_ZERO = 7;                 // alpha C

std::pair<uint32_t, uint32_t> combine(const Mux& c0, const Mux& c1) {
    // The fields are packed without masks, so a value too wide for its field would change the
    // neighbouring one. Colour A and B have 4 bits, colour C has 5, colour D and the alpha inputs
    // 3: A_ZERO (8) in the first cycle becomes 8 << 20, and CC_ZERO (16) becomes 16 << 15, just
    // below it.
    const uint32_t L = (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    const uint32_t H = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) | (c0.ad << 9) |
                       (c1.d << 6) | (c1.ab << 3) | c1.ad;
    return {L, H};
}
// Blender selectors: first cycle (P, A, M, B), second cycle.
uint32_t blender(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1 = 0, uint32_t a1 = 0, uint32_t m1 = 0, uint32_t b1 = 0) {
    // Each selector has two bits, and the two cycles alternate: P of the first cycle sits at bit
    // 30, P of the second at bit 28. Everything lands in the upper 16 bits, so the result can be
    // joined with flags such as ForceBlend (bit 14). For example blender(0, 0, 1, 0) is 1 << 22.
    return (p0 << 30) | (a0 << 26) | (m0 << 22) | (b0 << 18) | (p1 << 28) | (a1 << 24) | (m1 << 20) | (b1 << 16);
}

// The cycle type is a two-bit number in bits 20 and 21, not a set of flags, so exactly one of
// these goes into omH.
constexpr uint32_t OneCycle = 0u << 20, TwoCycle = 1u << 20, CopyMode = 2u << 20;
constexpr uint32_t NoConvert = 3u << 10; // both bilinear-lerp bits: texels are not converted
constexpr uint32_t Bilinear = 2u << 12;
constexpr uint32_t ForceBlend = 1u << 14, AlphaCompare = 1u, CoverageWrap = 1u << 8;
constexpr uint32_t UsesTex0 = 1u << 17, UsesTex1 = 1u << 18, SmoothShade = 1u << 3, Rect = 1u, LinearFilter = 1u << 4;

enum class Tiles { Plain, Wrapped, Mirrored, Clamped, RawTMEM, ThreeLevels };

// One draw of the table. Its index in the table gives the cell, the render index and the place of
// its vertices and tiles, so the same table has to go to drawAll and compareWithModel.
struct Case {
    std::string name;
    ShaderDescription desc;
    Tiles tiles = Tiles::Plain;
    // Texture coordinates of the cell's left and right (top and bottom) edges.
    float u0 = 0, u1 = float(TextureSize);
    uint32_t highlight = 0; // RGBA 32; not 0: the draw shows in this colour
};

// Puts the same inputs in both cycles, so a one-cycle draw has the same inputs whichever half of
// the words is read. The blender word stays 0, and callers that need another one replace omL
// afterwards.
Case combinerCase(const std::string& name, Mux c, uint32_t omHExtra = 0) {
    Case k;
    k.name = name;
    const auto [L, H] = combine(c, c);
    k.desc = {L, H, 0, OneCycle | NoConvert | omHExtra, Rect | SmoothShade | UsesTex0 | UsesTex1};
    return k;
}

// The whole table: every raw input of each combiner field, alone, in one and two cycles, and the
// blender, alpha compare, coverage, key, convert and tile cases.
std::vector<Case> cases() {
    std::vector<Case> table;
    // Every field picks its zero input, so each case below only sets the fields it is about and
    // the rest add nothing.
    const Mux passD = {A_ZERO, B_ZERO, CC_ZERO, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, AL_ZERO};
    for (uint32_t v = 0; v <= 8; v++) {
        Mux m = passD;
        // With B and D zero the output is A times the primitive alpha, 180 / 255. A factor other
        // than one also puts the multiplication and its rounding to the test.
        m.a = v, m.c = CC_PRIM_ALPHA;
        // The alpha field has three bits: 8 would spill into the next field, so the ninth case
        // repeats alpha input 7.
        m.aa = v < 8 ? v : 7, m.ac = AC_PRIM;
        table.push_back(combinerCase("colour A " + std::to_string(v), m));
    }
    for (uint32_t v = 0; v <= 8; v++) {
        Mux m = passD;
        // A is one, so that the tested input shows as (1 - B) * C; with A zero, a positive B would
        // give a negative result.
        m.a = A_ONE, m.b = v, m.c = CC_PRIM_ALPHA;
        m.aa = AL_ONE, m.ab = v < 8 ? v : 7, m.ac = AC_PRIM;
        table.push_back(combinerCase("colour B " + std::to_string(v), m));
    }
    for (uint32_t v = 0; v <= 16; v++) {
        Mux m = passD;
        // A is one and B and D are zero, so the output is the C input itself.
        m.a = A_ONE, m.c = v;
        m.aa = AL_ONE, m.ac = v < 8 ? v : 7;
        table.push_back(combinerCase("colour C " + std::to_string(v), m));
    }
    for (uint32_t v = 0; v <= 7; v++) {
        Mux m = passD;
        // The product is zero, so the D input comes out unchanged. Colour and alpha D both have
        // three bits, so one loop covers them without a cap.
        m.d = v, m.ad = v;
        table.push_back(combinerCase("colour D " + std::to_string(v), m));
    }
    // (A - B) * C + D with overflow and negative intermediates.
    table.push_back(combinerCase("wrapping sum", {C_TEX0, C_ENV, C_SHADE, C_PRIM, 1, 5, 4, 3}));
    // The environment colour is low (30, 60, 90): with a texel red of 200 the difference is 30 -
    // 200 = -170, and D is zero, so nothing lifts the sum back above zero.
    table.push_back(combinerCase("negative", {C_ENV, C_TEX0, CC_PRIM_ALPHA, D_ZERO, 5, 1, 3, AL_ZERO}));
    table.push_back(combinerCase("K4 and K5", {C_TEX0, B_K4, 15, C_SHADE, 1, 4, 3, 5}));
    table.push_back(combinerCase("convert", {C_TEX0, B_ZERO, CC_PRIM_ALPHA, C_ENV, 1, AL_ZERO, 3, 5}, 0));
    {
        Case k = combinerCase("key", {C_TEX0, B_ZERO, CC_PRIM_ALPHA, D_ZERO, 1, AL_ZERO, 3, AL_ZERO}, 1u << 8);
        table.push_back(k);
    }
    // Two cycles: the second reads the first's result.
    {
        const Mux first = {C_TEX0, C_TEX1, C_SHADE, C_PRIM, 1, 2, 4, 3};
        const Mux second = {C_COMBINED, C_ENV, CC_PRIM_ALPHA, C_COMBINED, 0, 5, 3, 0};
        Case k;
        k.name = "two cycles";
        const auto [L, H] = combine(first, second);
        k.desc = {L, H, 0, TwoCycle | NoConvert, Rect | SmoothShade | UsesTex0 | UsesTex1};
        table.push_back(k);
        k.name = "two cycles, flat shade";
        // The four colour components are the same at all six vertices of a cell, so flat and
        // interpolated shading must give the same value here.
        k.desc.flags &= ~SmoothShade;
        table.push_back(k);
    }
    // Blender: opaque, translucent over memory, fog, both approximations, without force blend.
    const Mux texShade = {C_TEX0, B_ZERO, C_SHADE, D_ZERO, 1, AL_ZERO, 4, AL_ZERO};
    // Keeps the combiner of texShade and replaces both mode words, so cases made with it differ in
    // the blender, the cycle type and the extra flags. texShade reads no combined colour, so a
    // two-cycle case does not feed the first combiner result into the second.
    auto blendCase = [&](const std::string& name, uint32_t omL, uint32_t cycles, uint32_t flags = 0) {
        Case k = combinerCase(name, texShade);
        k.desc.omL = omL;
        k.desc.omH = cycles | NoConvert;
        k.desc.flags |= flags;
        table.push_back(k);
    };
    blendCase("opaque", blender(0, 0, 0, 0), OneCycle);
    blendCase("translucent", ForceBlend | blender(0, 0, 1, 0), OneCycle);
    blendCase("translucent, memory in P", ForceBlend | blender(1, 0, 0, 0), OneCycle);
    blendCase("memory in P without force blend", blender(1, 0, 0, 0), OneCycle);
    blendCase("fog", ForceBlend | blender(3, 2, 0, 0), OneCycle);
    blendCase("blend colour, B one", ForceBlend | blender(2, 0, 0, 2), OneCycle);
    blendCase("B zero", ForceBlend | blender(0, 2, 2, 3), OneCycle);
    blendCase("two-cycle fog then memory", ForceBlend | blender(3, 2, 0, 0, 0, 0, 1, 0), TwoCycle);
    blendCase("approximation 1", ForceBlend | blender(0, 0, 1, 0, 0, 0, 1, 0), TwoCycle, 1u << 5);
    blendCase("approximation 2", ForceBlend | blender(2, 0, 1, 0, 0, 2, 1, 0), TwoCycle, 2u << 5);
    {
        // Alpha is texel 0's, so that the compare against the blend alpha keeps some pixels.
        Case k = combinerCase("alpha compare", {C_TEX0, B_ZERO, C_SHADE, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, 1});
        k.desc.omL = AlphaCompare | blender(0, 0, 0, 0);
        table.push_back(k);
        k.name = "alpha compare against noise";
        // Joins bit 1 to AlphaCompare, which is bit 0, so the two low bits become 3; the combiner
        // and the blender word stay those of the case before.
        k.desc.omL |= 2;
        table.push_back(k);
    }
    blendCase("alpha from coverage", (1u << 13) | blender(0, 0, 0, 0), OneCycle);
    {
        // Texel 0's alpha scales the coverage: pixels whose alpha leaves no coverage are not drawn.
        Case k = combinerCase("coverage times alpha", {C_TEX0, B_ZERO, C_SHADE, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, 1});
        k.desc.omL = (1u << 12) | (1u << 13) | blender(0, 0, 0, 0);
        table.push_back(k);
    }
    blendCase("coverage wrap", CoverageWrap | blender(0, 0, 0, 0), OneCycle);
    // Tiles: wrapped, mirrored and clamped, sampled at texel centres two texels a pixel, and
    // filtered between texels.
    for (Tiles t : {Tiles::Wrapped, Tiles::Mirrored, Tiles::Clamped}) {
        Case k = combinerCase(t == Tiles::Wrapped ? "wrapped tile" : t == Tiles::Mirrored ? "mirrored tile" : "clamped tile",
                              {C_TEX0, B_ZERO, CC_PRIM_ALPHA, C_TEX1, 1, AL_ZERO, 3, 2});
        k.tiles = t;
        // 16 texels over 8 pixels make two texels a pixel. The first pixel centre is at -3.5 + 16
        // * 0.5 / 8 = -2.5 and the last at 11.5, so the draw leaves the 8-texel tile on both sides
        // and wrapping, mirroring and clamping each show.
        k.u0 = -3.5f, k.u1 = 12.5f;
        table.push_back(k);
    }
    {
        Case k = combinerCase("three-point", {C_TEX0, B_ZERO, CC_PRIM_ALPHA, D_ZERO, 1, AL_ZERO, 3, AL_ZERO}, Bilinear);
        // Pixel centres fall at 0.75, 1.75 and so on to 7.75. None is a whole number, so the
        // filters have to mix neighbouring texels, and the three-point and bilinear results can
        // differ.
        k.u0 = 0.25f, k.u1 = 8.25f;
        table.push_back(k);
        k.name = "bilinear";
        k.desc.flags |= LinearFilter;
        table.push_back(k);
    }
    {
        // Texels straight from texture memory (16-bit RGBA, odd rows swapped).
        Case k = combinerCase("raw TMEM", {C_TEX0, B_ZERO, CC_PRIM_ALPHA, C_TEX1, 1, AL_ZERO, 3, 2});
        // The tile kind makes modelDraw and drawAll read the texels from texture memory; the flag
        // below goes into the shader description. The case needs both.
        k.tiles = Tiles::RawTMEM;
        k.desc.flags |= 1u << 8;
        table.push_back(k);
    }
    {
        // Levels of detail: 1.5 and 3 texels a pixel pick level 0 and 1, each with fraction 0.5.
        for (float scale : {1.5f, 3.0f}) {
            Case k = combinerCase("LOD " + std::to_string(scale), {C_TEX1, C_TEX0, 13, C_TEX0, 2, 1, 0, 1}, 1u << 16);
            k.tiles = Tiles::ThreeLevels;
            // The span is scale texels for each of the 8 pixels: 1.5 gives 0.25 to 12.25 and 3
            // gives 0.25 to 24.25. modelDraw gets the scale back from it as (u1 - u0) / Cell.
            k.u0 = 0.25f, k.u1 = 0.25f + scale * Cell;
            table.push_back(k);
        }
    }
    {
        Case k = combinerCase("highlighted", {C_TEX0, B_ZERO, C_SHADE, D_ZERO, 1, AL_ZERO, 4, AL_ZERO});
        k.desc.omL = ForceBlend | blender(0, 0, 1, 0);
        // The blender reads memory, yet compareWithModel expects the plain highlight colour in the
        // whole cell. A highlight that was blended with the background would fail.
        k.highlight = 0xFF2080C0u;
        table.push_back(k);
    }
    {
        Case k = combinerCase("copy", {0, 0, 0, 0, 0, 0, 0, 0});
        // Replaces the whole word, so the NoConvert bits that combinerCase set are gone too.
        k.desc.omH = CopyMode;
        k.desc.omL = AlphaCompare;
        table.push_back(k);
    }
    return table;
}

// Draws a table of cases with drawAll and checks the bytes with compareWithModel. Both get their
// colours and tiles from modelDraw and their texels from one Shared state, so the GPU and the CPU
// model work on the same input. The tests differ in the table, the sample count, the kind of
// pipeline and the scale.
class RasterDraw : public test::VulkanTestDevice {
protected:
    // Expensive to make, so one is kept for the whole suite. The arrays of cache, multisampling
    // and backgroundDepth share an index, 0 for one sample and 1 for four. tmemBytes has to stay
    // declared before tmemDecoder, which is initialised from it.
    struct Shared {
        Tessera::ShaderLibrary library{false, false};
        std::unique_ptr<RasterShaderCache> cache[2]; // one and four samples
        RenderMultisampling multisampling[2];
        std::unique_ptr<RenderTexture> textures[2];
        std::unique_ptr<RenderTexture> tmem;
        std::unique_ptr<RenderTexture> backgroundDepth[2];
        raster_model::Texture modelTextures[2];
        std::vector<uint8_t> tmemBytes = std::vector<uint8_t>(4096);
        texture_model::Decoder tmemDecoder{tmemBytes};
    };
    // A static inside a function is made at the first call, and the returned reference lets
    // setUpShared fill it and TearDownTestSuite empty it.
    static std::unique_ptr<Shared>& sharedState() {
        static std::unique_ptr<Shared> state;
        return state;
    }
    // Released before the test device goes, so that nothing outlives it.
    static void TearDownTestSuite() { sharedState().reset(); }
    // Builds the state at the first call and gives the same pointer afterwards. The pointer stays
    // owned here and is valid until TearDownTestSuite.
    static Shared* setUpShared() {
        std::unique_ptr<Shared>& s = sharedState();
        if (s == nullptr) {
            auto made = std::make_unique<Shared>();
            made->library.linearSamplers.create(device(), RenderFilter::LINEAR, false);
            made->library.nearestSamplers.create(device(), RenderFilter::NEAREST, false);
            // A fixed seed gives the same texels in each run, so a mismatch can be repeated. The
            // two textures and then the texture memory draw from this one sequence, so a change of
            // order or size changes the bytes that follow.
            std::mt19937 random(77);
            for (int k = 0; k < 2; k++) {
                raster_model::Texture& t = made->modelTextures[k];
                t.width = t.height = TextureSize;
                t.rgba.resize(TextureSize * TextureSize * 4);
                for (uint8_t& b : t.rgba) b = uint8_t(random());
                made->textures[k] = texture(TextureSize, TextureSize, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::NONE, 1);
                upload(made->textures[k].get(), t.rgba.data(), t.rgba.size(), RenderFormat::R8G8B8A8_UNORM, TextureSize, TextureSize);
            }
            RenderTextureDesc tmemDesc;
            tmemDesc.dimension = RenderTextureDimension::TEXTURE_1D;
            // 1024 texels of 32 bits hold exactly the 4096 bytes of tmemBytes.
            tmemDesc.width = 1024;
            tmemDesc.height = 1;
            tmemDesc.depth = 1;
            tmemDesc.mipLevels = 1;
            tmemDesc.arraySize = 1;
            tmemDesc.format = RenderFormat::R32_UINT;
            made->tmem = device()->createTexture(tmemDesc);
            for (uint8_t& b : made->tmemBytes) b = uint8_t(random());
            upload(made->tmem.get(), made->tmemBytes.data(), made->tmemBytes.size(), RenderFormat::R32_UINT, 1024, 1);
            const bool locations = device()->getCapabilities().sampleLocations;
            made->multisampling[0] = RasterShader::multisamplingPattern(1, locations);
            made->multisampling[1] = RasterShader::multisamplingPattern(4, locations);
            // Set here explicitly because drawAll creates its targets with this count, and they
            // have to agree with the four-sample pipelines and background depth.
            made->multisampling[1].sampleCount = 4;
            for (int k = 0; k < 2; k++) {
                // One for each sample count, index 0 with one sample and index 1 with four. The
                // barrier below brings it to the layout that drawAll names when it binds the
                // texture.
                made->backgroundDepth[k] = texture(64, 64, RenderFormat::R32_FLOAT, RenderTextureFlag::RENDER_TARGET, k == 0 ? 1 : 4);
                barrier(made->backgroundDepth[k].get(), RenderTextureLayout::SHADER_READ);
                made->cache[k] = std::make_unique<RasterShaderCache>(2, 3);
                made->cache[k]->setup(device(), RenderShaderFormat::SPIRV, made->library, made->multisampling[k]);
                // Waits here because drawAll takes uber pipelines from the cache without waiting
                // for them itself.
                made->cache[k]->getUber()->waitForPipelineCreation();
            }
            // Stored only when complete: if a step above throws, the state stays null and the next
            // call starts again.
            s = std::move(made);
        }
        return s.get();
    }

    static std::unique_ptr<RenderTexture> texture(uint32_t width, uint32_t height, RenderFormat format, RenderTextureFlags flags,
                                                  uint32_t samples) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = format;
        desc.flags = flags;
        desc.multisampling.sampleCount = samples;
        return device()->createTexture(desc);
    }
    static void barrier(RenderTexture* t, RenderTextureLayout layout) {
        // Submits a command list of its own for a single transition and waits for it, which is
        // fine for setup but not something to call for each draw.
        submitAndWait([&](RenderCommandList& list) {
            const RenderTextureBarrier b{t, layout};
            list.barriers(RenderBarrierStage::ALL, nullptr, 0, &b, 1);
        });
    }
    static void upload(RenderTexture* target, const void* bytes, size_t size, RenderFormat format, uint32_t width, uint32_t height) {
        // The staging buffer is local, so the copy has to be finished before this method returns;
        // submitAndWait sees to that.
        auto staging = makeBuffer(size, RenderHeapType::UPLOAD, RenderBufferFlag::NONE);
        std::memcpy(staging->map(), bytes, size);
        staging->unmap();
        submitAndWait([&](RenderCommandList& list) {
            const RenderTextureBarrier toCopy{target, RenderTextureLayout::COPY_DEST};
            list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            // The row length is the width, so the source rows are packed without gaps: an 8 by 8
            // RGBA texture is 8 * 8 * 4 = 256 bytes.
            list.copyTextureRegion(RenderTextureCopyLocation::Subresource(target),
                                   RenderTextureCopyLocation::PlacedFootprint(staging.get(), format, width, height, 1, width));
            const RenderTextureBarrier toRead{target, RenderTextureLayout::SHADER_READ};
            list.barriers(RenderBarrierStage::ALL, nullptr, 0, &toRead, 1);
        });
    }
    template <typename T>
    static std::unique_ptr<RenderBuffer> bufferOf(const std::vector<T>& items, RenderBufferFlags flags) {
        // Never smaller than 256 bytes. The buffer is zeroed first, so what follows a shorter
        // list, such as a single constant block, is zero and not left undefined.
        const size_t size = std::max<size_t>(256, items.size() * sizeof(T));
        auto buffer = makeBuffer(size, RenderHeapType::UPLOAD, flags);
        std::memset(buffer->map(), 0, size);
        std::memcpy(buffer->map(), items.data(), items.size() * sizeof(T));
        buffer->unmap();
        return buffer;
    }

    // Two tiles serve texel 0 and texel 1. The level-of-detail cases need a third, since the level
    // picked and the next one are both read.
    static int tileCount(const Case& c) { return c.tiles == Tiles::ThreeLevels ? 3 : 2; }

    // The model's draw of a case, with the table's fixed colours and tiles.
    static raster_model::Draw modelDraw(const Case& c, const Shared& s, uint32_t scale = 1) {
        // The one source of a draw's fixed values: drawAll converts this result into the GPU
        // buffers and compareWithModel hands it to the model. A value changed here therefore
        // changes on both sides.
        raster_model::Draw d;
        d.ccL = c.desc.ccL, d.ccH = c.desc.ccH, d.omL = c.desc.omL, d.omH = c.desc.omH, d.flags = c.desc.flags;
        d.prim = {200, 100, 50, 180};
        d.env = {30, 60, 90, 120};
        d.blend = {10, 220, 130, 100};
        d.fog = {250, 5, 70, 60};
        d.shade = {77, 144, 211, 99};
        d.primLodFraction = 64;
        const int center[3] = {120, 40, 200}, keyScale[3] = {3, 7, 11};
        const int k[6] = {175, -43, -89, 222, 114, 42};
        for (int ch = 0; ch < 3; ch++) d.keyCenter[ch] = center[ch], d.keyScale[ch] = keyScale[ch];
        for (int j = 0; j < 6; j++) d.k[j] = k[j];
        // At a larger scale the same texels spread over more pixels: a span of 8 is 8 / 8 = 1
        // texel a pixel at scale 1 and 8 / 24 at scale 3.
        d.texelsPerPixel = (c.u1 - c.u0) / float(Cell * scale);
        d.resolutionScale = float(scale);
        for (int j = 0; j < tileCount(c); j++) {
            raster_model::Tile t;
            // The third level uses texture 0 again, as there are two textures. drawAll picks
            // textureIndex by the same j % 2, and the two have to stay alike.
            t.texture = &s.modelTextures[j % 2];
            // Tile edges count in quarter texels, so the last texel, 7, is written as 28.
            t.lrs = t.lrt = int(TextureSize - 1) * 4;
            t.maskS = t.maskT = int(TextureSize);
            if (c.tiles == Tiles::Wrapped) t.maskS = t.maskT = 4;
            if (c.tiles == Tiles::Mirrored) t.maskS = t.maskT = 4, t.cms = t.cmt = 1;
            // The clamp window differs on the two axes, texels 1 to 5 in s and 0 to 6 in t, so a
            // mix-up of the axes or of the edges shows.
            if (c.tiles == Tiles::Clamped) t.cms = t.cmt = 2, t.lrs = 5 * 4, t.lrt = 6 * 4, t.uls = 4, t.ult = 0;
            if (c.tiles == Tiles::RawTMEM) {
                t.tmem = &s.tmemDecoder;
                // The second tile starts 64 words after the first. drawAll turns words into bytes
                // by 8, so its address is 512, and a line of 2 is 16 bytes, eight 16-bit texels.
                t.tmemTile.fmt = 0, t.tmemTile.siz = 2, t.tmemTile.tmem = uint32_t(j * 64), t.tmemTile.line = 2;
            }
            d.tiles.push_back(t);
        }
        return d;
    }

    // Draws every case into its cell, through the specialised pipelines or the uber ones, and
    // returns the target's bytes (resolved when multisampled). At a resolution scale, a cell is
    // that many times larger. A horizontal factor below 1 draws the cells as a widescreen target
    // narrows them: the target's horizontal scale is that much larger, a native pixel as wide.
    std::vector<uint8_t> drawAll(const std::vector<Case>& table, int samplesIndex, bool specialised, bool viewUbershaders = false,
                                 uint32_t scale = 1, float horizontalFactor = 1.0f) {
        // Fills one record per case, binds the buffers and textures, picks a pipeline for each
        // case, then records, submits and reads back. If a descriptor set or target cannot be
        // made, or specialisation is off, the result is empty, so callers check for that before
        // they index into it.
        Shared& s = *setUpShared();
        RasterShaderCache& cache = *s.cache[samplesIndex];
        // Rounds up: 16 cases give 31 / 16 = 1 row and 17 give 2. Cells after the last case stay
        // in the clear colour.
        const uint32_t rows = uint32_t(table.size() + Columns - 1) / Columns;
        const uint32_t cell = Cell * scale;
        const uint32_t width = Columns * cell, height = rows * cell;
        const uint32_t samples = s.multisampling[samplesIndex].sampleCount;

        std::vector<Tessera::RenderIndices> indices;
        std::vector<Tessera::RDPParams> params;
        std::vector<Tessera::RenderParams> renderParams;
        std::vector<Tessera::RDPTile> rdpTiles;
        std::vector<Tessera::GPUTile> gpuTiles;
        struct Vertex {
            float position[4];
            float uv[2];
            float color[4];
        };
        std::vector<float> positions, uvs, colors;
        for (uint32_t i = 0; i < table.size(); i++) {
            const Case& c = table[i];
            const raster_model::Draw d = modelDraw(c, s, scale);
            // The third value is the case's first tile. It is 3 * i because the loop below pushes
            // three tiles for each case, whether it uses two or three; change one and the other
            // has to follow.
            indices.push_back({i, 0, 3 * i, uint32_t(tileCount(c)), c.highlight});
            Tessera::RDPParams p = {};
            auto unit = [](const raster_model::Bytes& b, float* out) {
                for (int ch = 0; ch < 4; ch++) out[ch] = float(b[ch]) / 255.0f;
            };
            unit(d.prim, p.primColor);
            unit(d.env, p.envColor);
            unit(d.blend, p.blendColor);
            unit(d.fog, p.fogColor);
            p.primLOD[0] = float(d.primLodFraction) / 255.0f;
            for (int ch = 0; ch < 3; ch++) p.keyCenter[ch] = float(d.keyCenter[ch]) / 255.0f, p.keyScale[ch] = float(d.keyScale[ch]) / 255.0f;
            // The constants are signed, but the shader side gets their low nine bits: -43 becomes
            // 512 - 43 = 469.
            for (int j = 0; j < 6; j++) p.convertK[j] = d.k[j] & 0x1FF;
            params.push_back(p);
            renderParams.push_back({c.desc.ccL, c.desc.ccH, c.desc.omL, c.desc.omH, c.desc.flags});
            for (int j = 0; j < 3; j++) {
                // A case with two tiles repeats its second in the third place, which keeps the
                // three-per-case layout without reading past the end.
                const raster_model::Tile& t = d.tiles[std::min<size_t>(j, d.tiles.size() - 1)];
                Tessera::RDPTile r = {};
                r.fmt = int32_t(t.tmemTile.fmt), r.siz = int32_t(t.tmemTile.siz), r.masks = t.maskS, r.maskt = t.maskT;
                r.address = int32_t(t.tmemTile.tmem * 8), r.stride = int32_t(t.tmemTile.line * 8);
                r.shifts = t.shiftS, r.shiftt = t.shiftT;
                r.uls = float(t.uls), r.ult = float(t.ult), r.lrs = float(t.lrs), r.lrt = float(t.lrt);
                r.cms = t.cms, r.cmt = t.cmt;
                rdpTiles.push_back(r);
                Tessera::GPUTile g = {};
                g.ulScale[0] = g.ulScale[1] = 1, g.tcScale[0] = g.tcScale[1] = 1;
                g.texelMask[0] = g.texelMask[1] = 0xFFFFFFFFu;
                g.textureIndex = t.tmem != nullptr ? 0u : uint32_t(j % 2);
                g.flags = t.tmem != nullptr ? 8u : 0u;
                g.textureDimensions[0] = g.textureDimensions[1] = float(TextureSize), g.textureDimensions[2] = 1;
                gpuTiles.push_back(g);
            }
            // Six vertices of the cell's rectangle, corners (-1, 1) top left to (1, -1).
            const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, -1}};
            for (const auto& corner : corners) {
                positions.insert(positions.end(), {corner[0], corner[1], 0.0f, 1.0f});
                // Both axes run over the same range, from u0 at the left and top to u1 at the
                // right and bottom. compareWithModel works out its coordinates by the same rule.
                const float u = corner[0] < 0 ? c.u0 : c.u1, v = corner[1] > 0 ? c.u0 : c.u1;
                uvs.insert(uvs.end(), {u, v});
                for (int ch = 0; ch < 4; ch++) colors.push_back(float(d.shade[ch]) / 255.0f);
            }
        }
        const Tessera::FrameParams frame = {0, viewUbershaders ? 1u : 0u, 1.0f};
        // The size is given in native pixels and the scale separately: at scale 3 a 384-pixel-wide
        // target is 128 wide. A horizontal factor of 0.75 raises the horizontal scale to 1 / 0.75,
        // about 1.33, and leaves the vertical one alone.
        const Tessera::FramebufferParams fb = {
            {float(width / scale), float(height / scale)}, {float(scale) / horizontalFactor, float(scale)}, 0.0f};
        // These buffers are locals that the recorded commands read, so they have to live until
        // submitAndWait below returns.
        auto frameBuffer = bufferOf(std::vector<Tessera::FrameParams>{frame}, RenderBufferFlag::CONSTANT);
        auto fbBuffer = bufferOf(std::vector<Tessera::FramebufferParams>{fb}, RenderBufferFlag::CONSTANT);
        auto indexBuffer = bufferOf(indices, RenderBufferFlag::STORAGE);
        auto paramBuffer = bufferOf(params, RenderBufferFlag::STORAGE);
        auto renderParamBuffer = bufferOf(renderParams, RenderBufferFlag::STORAGE);
        auto rdpTileBuffer = bufferOf(rdpTiles, RenderBufferFlag::STORAGE);
        auto gpuTileBuffer = bufferOf(gpuTiles, RenderBufferFlag::STORAGE);
        auto positionBuffer = bufferOf(positions, RenderBufferFlag::VERTEX);
        auto uvBuffer = bufferOf(uvs, RenderBufferFlag::VERTEX);
        auto colorBuffer = bufferOf(colors, RenderBufferFlag::VERTEX);

        Tessera::RasterCommonDescriptorSet common(&s.library, device()->getCapabilities().raytracing, device());
        Tessera::RasterTextureDescriptorSet textureSet(device(), 2);
        Tessera::RasterTextureDescriptorSet tmemSet(device(), 1);
        Tessera::RasterFramebufferDescriptorSet framebufferSet(device());
        // The ASSERT macros need a function that returns void, so the failure is recorded with
        // EXPECT and the line below leaves with an empty result.
        EXPECT_TRUE(common.get() && textureSet.get() && tmemSet.get() && framebufferSet.get());
        if (!common.get() || !textureSet.get() || !tmemSet.get() || !framebufferSet.get()) return {};
        auto structured = [](uint32_t stride) { return RenderBufferStructuredView{stride, 0}; };
        // Strides in bytes of the records written by bufferOf, which packs them at their C++ size.
        // If one of those structs grows, its stride here and the matching size factor below have
        // to change as well.
        const RenderBufferStructuredView s20 = structured(20), s128 = structured(128), s64 = structured(64), s52 = structured(52);
        common.get()->setBuffer(common.FrParams, frameBuffer.get(), sizeof(frame));
        common.get()->setBuffer(common.instanceRenderIndices, indexBuffer.get(), indices.size() * 20, &s20);
        common.get()->setBuffer(common.instanceRDPParams, paramBuffer.get(), params.size() * 128, &s128);
        common.get()->setBuffer(common.RDPTiles, rdpTileBuffer.get(), rdpTiles.size() * 64, &s64);
        common.get()->setBuffer(common.GPUTiles, gpuTileBuffer.get(), gpuTiles.size() * 52, &s52);
        common.get()->setBuffer(common.DynamicRenderParams, renderParamBuffer.get(), renderParams.size() * 20, &s20);
        // The slot of a texture is the textureIndex that the tiles above hold, so the order has to
        // match modelTextures.
        for (uint32_t k = 0; k < 2; k++) textureSet.get()->setTexture(textureSet.gTextures + k, s.textures[k].get(), RenderTextureLayout::SHADER_READ);
        tmemSet.get()->setTexture(tmemSet.gTMEM, s.tmem.get(), RenderTextureLayout::SHADER_READ);
        framebufferSet.get()->setBuffer(framebufferSet.FbParams, fbBuffer.get(), sizeof(fb));
        framebufferSet.get()->setTexture(framebufferSet.gBackgroundDepth, s.backgroundDepth[samplesIndex].get(), RenderTextureLayout::SHADER_READ);

        // The pipeline of each case.
        std::vector<const RenderPipeline*> pipelines;
        if (specialised) {
            EXPECT_TRUE(cache.specializationEnabled());
            if (!cache.specializationEnabled()) return {};
            // Submits the whole table before the first wait, so the cache can work on later cases
            // while this thread sleeps. Some descriptions come more than once, as the wrapped,
            // mirrored and clamped cases differ only in their tiles.
            for (const Case& c : table) cache.submit(c.desc);
            // One deadline for the whole table, not for each case. A recorded failure also ends
            // the waiting at once, so a shader that does not compile does not hold the test for
            // five minutes.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            for (const Case& c : table) {
                while (cache.getGPUShader(c.desc) == nullptr && cache.failureCount() == 0 && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                EXPECT_EQ(cache.failureCount(), 0u);
                const Tessera::RasterShader* shader = cache.getGPUShader(c.desc);
                EXPECT_NE(shader, nullptr) << c.name;
                // A null is pushed too, since the draw loop finds a case's pipeline by its index
                // in the table.
                pipelines.push_back(shader != nullptr ? shader->pipeline.get() : nullptr);
            }
        } else {
            for (const Case& c : table) {
                // Used only to work out the depth test, depth write and coverage wrap of the
                // description; nothing is created here, so the pointers can be null.
                const RasterShader::PipelineCreation state =
                    RasterShader::pipelineCreation(c.desc, nullptr, nullptr, nullptr, nullptr, s.multisampling[samplesIndex]);
                pipelines.push_back(cache.getUber()->getPipeline(state.depthTest, state.depthWrite, state.coverageWrap));
            }
        }

        auto target = texture(width, height, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET, samples);
        auto depth = texture(width, height, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET, samples);
        // Needed only for a multisampled target, which has to be resolved before it can be copied
        // to a buffer. With one sample the target is copied directly.
        auto resolved = samples > 1 ? texture(width, height, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET, 1) : nullptr;
        const RenderTexture* attachments[] = {target.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth.get();
        auto framebuffer = device()->createFramebuffer(framebufferDesc);
        auto readback = makeBuffer(width * height * 4, RenderHeapType::READBACK, RenderBufferFlag::NONE);
        EXPECT_TRUE(target && depth && framebuffer && readback);
        if (!target || !depth || !framebuffer || !readback) return {};

        submitAndWait([&](RenderCommandList& list) {
            const RenderTextureBarrier toDraw[] = {{target.get(), RenderTextureLayout::COLOR_WRITE},
                                                   {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
            list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toDraw, 2);
            list.setFramebuffer(framebuffer.get());
            const RenderViewport viewport = {0, 0, float(width), float(height), 0, 1};
            const RenderRect scissor = {0, 0, int32_t(width), int32_t(height)};
            list.setViewports(&viewport, 1);
            list.setScissors(&scissor, 1);
            // The 8-bit target rounds these fractions back to the exact bytes of Background, which
            // the comparison relies on.
            list.clearColor(0, {Background[0] / 255.0f, Background[1] / 255.0f, Background[2] / 255.0f, Background[3] / 255.0f});
            list.clearDepth(true, false, 1.0f, 0);
            // Layout, descriptor sets and vertex buffers are bound once, and the loop then only
            // switches pipelines. The specialised pipelines are drawn with the uber layout as
            // well, so theirs has to stay compatible with it.
            list.setGraphicsPipelineLayout(cache.getUber()->layout());
            list.setGraphicsDescriptorSet(common.get(), 0);
            list.setGraphicsDescriptorSet(textureSet.get(), 1);
            list.setGraphicsDescriptorSet(tmemSet.get(), 2);
            list.setGraphicsDescriptorSet(framebufferSet.get(), 3);
            const RenderVertexBufferView views[] = {{{positionBuffer.get(), 0}, uint32_t(positions.size() * 4)},
                                                    {{uvBuffer.get(), 0}, uint32_t(uvs.size() * 4)},
                                                    {{colorBuffer.get(), 0}, uint32_t(colors.size() * 4)}};
            list.setVertexBuffers(0, views, 3, RasterShader::InputSlots);
            for (uint32_t i = 0; i < table.size(); i++) {
                // The cell keeps the background, and compareWithModel then reports that the case
                // drew nothing.
                if (pipelines[i] == nullptr) continue;
                const uint32_t cx = i % Columns, cy = i / Columns;
                Tessera::RasterParams rp = {};
                rp.renderIndex = i;
                rp.horizontalFactor = horizontalFactor;
                // The corners run from -1 to 1, so the scale is half the cell's size in clip
                // space. With a target 128 wide and a cell of 8 it is 0.0625, and the first cell's
                // centre is 4 / 128 * 2 - 1 = -0.9375, so the cell spans -1 to -0.875.
                rp.screenScale[0] = float(cell) / float(width), rp.screenScale[1] = float(cell) / float(height);
                rp.screenOffset[0] = (float(cx * cell) + float(cell) / 2.0f) / float(width) * 2.0f - 1.0f;
                // Clip space points up here while rows count down, so the offset is taken from 1
                // and row 0 lands at the top, as in the bytes read back.
                rp.screenOffset[1] = 1.0f - (float(cy * cell) + float(cell) / 2.0f) / float(height) * 2.0f;
                list.setPipeline(pipelines[i]);
                list.setGraphicsPushConstants(0, &rp, 0, sizeof(rp));
                // Each case has six vertices in a row, so its first vertex is i * 6.
                list.drawInstanced(6, 1, i * 6, 0);
            }
            RenderTexture* source = target.get();
            if (resolved) {
                const RenderTextureBarrier toResolve[] = {{target.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                          {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
                list.barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
                list.resolveTexture(resolved.get(), target.get());
                source = resolved.get();
            }
            const RenderTextureBarrier toCopy{source, RenderTextureLayout::COPY_SOURCE};
            list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            // Rows are packed without gaps, so pixel (x, y) of the result starts at byte (y *
            // width + x) * 4.
            list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, width),
                                   RenderTextureCopyLocation::Subresource(source));
        });
        std::vector<uint8_t> bytes(width * height * 4);
        std::memcpy(bytes.data(), readback->map(), bytes.size());
        readback->unmap();
        return bytes;
    }

    // Every pixel of every cell against the model; returns the number of mismatching pixels.
    static int compareWithModel(const std::vector<Case>& table, const std::vector<uint8_t>& bytes, uint32_t scale = 1) {
        Shared& s = *setUpShared();
        const uint32_t cell = Cell * scale;
        const uint32_t width = Columns * cell;
        int mismatches = 0;
        for (uint32_t i = 0; i < table.size(); i++) {
            const Case& c = table[i];
            const raster_model::Draw d = modelDraw(c, s, scale);
            const uint32_t cx = i % Columns, cy = i / Columns;
            bool drew = false;
            for (uint32_t y = 0; y < cell; y++) {
                for (uint32_t x = 0; x < cell; x++) {
                    const uint32_t px = cx * cell + x, py = cy * cell + y;
                    // The coordinate at the pixel's centre: with the default range the first pixel
                    // gives 8 * 0.5 / 8 = 0.5.
                    const float u = c.u0 + (c.u1 - c.u0) * (float(x) + 0.5f) / float(cell);
                    const float v = c.u0 + (c.u1 - c.u0) * (float(y) + 0.5f) / float(cell);
                    // The model takes the native pixel, so at scale 3 target pixels 6, 7 and 8 all
                    // pass 2, while u and v still tell them apart. No value means that the pixel
                    // is not drawn, and Background is expected instead.
                    std::optional<raster_model::Bytes> expected = raster_model::pixel(d, int(px / scale), int(py / scale), u, v, Background);
                    if (c.highlight != 0) {
                        const uint32_t h = c.highlight;
                        // The highlight replaces the model's answer, even where the model would
                        // not draw. 0xFF2080C0 unpacks, high byte first, to (255, 32, 128, 192).
                        expected = raster_model::Bytes{int(h >> 24), int((h >> 16) & 255), int((h >> 8) & 255), int(h & 255)};
                    }
                    const raster_model::Bytes want = expected.value_or(Background);
                    const uint8_t* got = &bytes[(py * width + px) * 4];
                    // Looks at the drawn bytes and not at the model: a case where the model
                    // discards every pixel would match an empty cell, and this is what catches it.
                    drew = drew || got[0] != Background[0] || got[1] != Background[1] || got[2] != Background[2] || got[3] != Background[3];
                    if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != want[3]) {
                        // Counts every mismatch but prints the first 12 of a call, so that one
                        // broken shader does not flood the log.
                        if (mismatches++ < 12) {
                            ADD_FAILURE() << c.name << " pixel (" << x << ", " << y << "): got (" << int(got[0]) << ", " << int(got[1])
                                          << ", " << int(got[2]) << ", " << int(got[3]) << "), model (" << want[0] << ", " << want[1]
                                          << ", " << want[2] << ", " << want[3] << ")";
                        }
                    }
                }
            }
            EXPECT_TRUE(drew) << c.name << " drew nothing, so it tests nothing";
        }
        return mismatches;
    }
};

// The uber picture is checked against the model, and the specialised one has to equal it byte for
// byte, which covers it as well. Only when they differ is the specialised picture compared with
// the model too, so that the log names the cases and pixels.
TEST_F(RasterDraw, UberAndSpecialisedPipelinesMatchTheModelAtOneAndFourSamples) {
    const std::vector<Case> table = cases();
    for (int samplesIndex = 0; samplesIndex < 2; samplesIndex++) {
        SCOPED_TRACE(samplesIndex == 0 ? "one sample" : "four samples");
        const std::vector<uint8_t> uber = drawAll(table, samplesIndex, false);
        const std::vector<uint8_t> specialised = drawAll(table, samplesIndex, true);
        ASSERT_FALSE(uber.empty());
        ASSERT_FALSE(specialised.empty());
        EXPECT_EQ(compareWithModel(table, uber), 0) << "uber pipelines";
        EXPECT_TRUE(uber == specialised) << "specialised pipelines differ from the uber ones";
        if (uber != specialised) { EXPECT_EQ(compareWithModel(table, specialised), 0) << "specialised pipelines"; }
    }
}

TEST_F(RasterDraw, UbershadersVisibleTintsOnlyTheUberPixels) {
    std::vector<Case> table = cases();
    // The first four cases are colour A inputs 0 to 3, all in the first row of cells. That makes
    // the column test below enough to find the empty ones.
    table.resize(4);
    const std::vector<uint8_t> uber = drawAll(table, 0, false, true);
    const std::vector<uint8_t> specialised = drawAll(table, 0, true, true);
    ASSERT_FALSE(uber.empty());
    ASSERT_FALSE(specialised.empty());
    // This picture was drawn with the tint switched on, so a match shows that specialised
    // pipelines ignore it. It then serves as the untinted reference for the uber picture.
    EXPECT_EQ(compareWithModel(table, specialised), 0) << "specialised pixels are never tinted";
    int tinted = 0;
    for (size_t k = 0; k + 3 < uber.size(); k += 4) {
        // A row is 16 * 8 = 128 pixels, and four cases fill the first 32 columns.
        if ((k / 4) % (Columns * Cell) >= table.size() * Cell) continue; // an empty cell
        // (rgb + (1, 0, 1)) / 2 of the untinted pixel, within the float-to-byte rounding.
        const int want[3] = {(specialised[k] + 255) / 2, specialised[k + 1] / 2, (specialised[k + 2] + 255) / 2};
        bool close = true;
        // The halves above are cut down by integer division: red 100 gives 355 / 2 = 177 where the
        // exact value is 177.5 and the target may hold 178. One step of difference is therefore
        // accepted.
        for (int ch = 0; ch < 3; ch++) close = close && std::abs(int(uber[k + ch]) - want[ch]) <= 1;
        // Guards against a tint that changes nothing; the count only has to be above zero, since a
        // pixel with red 255 and green 0 looks the same in both.
        if (uber[k] != specialised[k] || uber[k + 1] != specialised[k + 1]) tinted++;
        EXPECT_TRUE(close) << "byte " << k;
        // One wrong pixel is enough; going on would repeat the failure for most of the picture.
        if (!close) break;
    }
    EXPECT_GT(tinted, 0);
}

// The RDP filters at the coordinate as it is: a pixel whose coordinate is a whole texel shows that
// texel, filtered or not (a texture drawn one texel a pixel is not blurred), whatever the
// texels around it. The cells' coordinates run -0.5 to 7.5, so that each pixel centre has one.
// So too on a widescreen target, whose horizontal scale is larger, for a draw narrowed back to
// one target pixel a native pixel.
TEST_F(RasterDraw, AFilteredPixelAtAWholeTexelShowsThatTexel) {
    // The result is texel 0 times the primitive alpha in all three cases, so a difference between
    // the cells can only come from the filter.
    const Mux pass = {C_TEX0, B_ZERO, CC_PRIM_ALPHA, D_ZERO, 1, AL_ZERO, 3, AL_ZERO};
    std::vector<Case> table = {combinerCase("point", pass), combinerCase("three-point", pass, Bilinear),
                               combinerCase("bilinear", pass, Bilinear)};
    table[2].desc.flags |= LinearFilter;
    for (Case& c : table) c.u0 = -0.5f, c.u1 = float(TextureSize) - 0.5f;
    // The cells are compared with each other and not with the model, because modelDraw knows
    // nothing of the horizontal factor.
    for (float horizontalFactor : {1.0f, 0.75f}) {
        SCOPED_TRACE("horizontal factor " + std::to_string(horizontalFactor));
        const std::vector<uint8_t> bytes = drawAll(table, 0, false, false, 1, horizontalFactor);
        ASSERT_FALSE(bytes.empty());
        const uint32_t width = Columns * Cell;
        // Cell 0, drawn without a filter, is the reference. Three cases fit in one row, so the
        // same pixel of case i lies i * Cell columns to the right.
        for (uint32_t i = 1; i < table.size(); i++) {
            for (uint32_t y = 0; y < Cell; y++) {
                for (uint32_t x = 0; x < Cell; x++) {
                    const uint8_t* point = &bytes[(y * width + x) * 4];
                    const uint8_t* filtered = &bytes[(y * width + i * Cell + x) * 4];
                    EXPECT_TRUE(std::memcmp(point, filtered, 4) == 0) << table[i].name << " pixel (" << x << ", " << y << ")";
                }
            }
        }
    }
}

// At three times the resolution, the filtered pixels of one native pixel blend around the texel
// the RDP samples for it: the middle one of each three by three shows that texel itself, and the
// pictures of the uber pipelines still match the model everywhere. The cells' coordinates are
// those of a native pixel's corners, shifted half a target pixel as the placement does (and a
// 64th of a texel further, so that no pixel centre lies on a texel's edge).
TEST_F(RasterDraw, AtThreeTimesTheResolutionFilteringStaysOnTheNativeTexels) {
    constexpr uint32_t scale = 3;
    const Mux pass = {C_TEX0, B_ZERO, CC_PRIM_ALPHA, D_ZERO, 1, AL_ZERO, 3, AL_ZERO};
    std::vector<Case> table = {combinerCase("point", pass), combinerCase("three-point", pass, Bilinear),
                               combinerCase("bilinear", pass, Bilinear)};
    table[2].desc.flags |= LinearFilter;
    // About -0.151. The centres of the first three pixels then fall at 0.016, 0.349 and 0.682, all
    // inside texel 0; without the 64th the first would lie exactly on 0, where rounding could pick
    // either side.
    const float first = -0.5f / float(scale) + 1.0f / 64.0f;
    for (Case& c : table) c.u0 = first, c.u1 = float(TextureSize) + first;
    const std::vector<uint8_t> bytes = drawAll(table, 0, false, false, scale);
    ASSERT_FALSE(bytes.empty());
    // Covers all nine pixels of each texel, the blended ones included; the loop below adds the
    // stricter rule for the middle one.
    EXPECT_EQ(compareWithModel(table, bytes, scale), 0);
    const uint32_t cell = Cell * scale, width = Columns * cell;
    for (uint32_t i = 1; i < table.size(); i++) {
        for (uint32_t ty = 0; ty < TextureSize; ty++) {
            for (uint32_t tx = 0; tx < TextureSize; tx++) {
                // The middle of the three by three: texel 2 gives pixel 7, whose centre lies at
                // 2.349. There the filtered cells have to equal the point-sampled cell byte for
                // byte.
                const uint32_t x = tx * scale + 1, y = ty * scale + 1;
                const uint8_t* point = &bytes[(y * width + x) * 4];
                const uint8_t* filtered = &bytes[(y * width + i * cell + x) * 4];
                EXPECT_TRUE(std::memcmp(point, filtered, 4) == 0) << table[i].name << " texel (" << tx << ", " << ty << ")";
            }
        }
    }
}

} // namespace
