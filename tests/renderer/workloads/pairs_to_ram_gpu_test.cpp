// Frames rendered into RDRAM at the full sync, on lavapipe (validation layer on): the exact guest
// bytes of a fill and a textured rectangle against the raster shaders' CPU model with the rows
// outside the drawn area untouched, a later pair's texture load reading what an earlier pair
// drew only when the frame is flushed between them, targets growing with their framebuffer (the
// dummy depth target of depthless pairs made once), an invalidated framebuffer loaded again from
// the logged RDRAM, a read-back that would leave guest memory,
// a CPU write into the shown framebuffer found by its hash and uploaded for the present, a
// depth clear drawn through the colour image, and 16-bit fills (whatever dither the mode names)
// and undithered one-cycle draws of exact 16-bit colours coming back with their exact bits.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "emulation/emulation_state.hpp"
#include "framebuffers/framebuffer_manager.hpp"
#include "framebuffers/render_target.hpp"
#include "platform/memory.hpp"
#include "presets/conversions.hpp"
#include "raster_workload_kit.hpp"
#include "workloads/framebuffer_renderer.hpp"
#include "workloads/rsp_processor.hpp"

namespace {

using namespace workload_test;
using Tessera::DrawCall;
using Tessera::FixedPointRect;

constexpr uint64_t TextureHash = 0x5EED;
constexpr uint8_t Untouched = 0xAB;

uint8_t* guestWindow() {
    static uint8_t* const window = [] {
        void* reservation = platform::reserve_address_space(Tessera::RDRAMWindowSize);
        if (reservation == nullptr || !platform::protect(reservation, Tessera::RDRAMWindowSize, platform::Protection::ReadWrite)) {
            std::abort();
        }
        return static_cast<uint8_t*>(reservation);
    }();
    return window;
}
uint8_t guestByteAt(uint32_t address) { return guestWindow()[address ^ 3]; }

struct OneWorkloadQueue : Tessera::WorkloadQueueInterface {
    Tessera::Workload& writeWorkload() override { return workload; }
    Tessera::Workload workload;
};

// Keeps the hashes it is told and the TMEM of every tile it hashes.
struct RecordingDumper : Tessera::TextureLoadDumperInterface {
    uint64_t dumpTMEMLoad(const Tessera::TextureDumpContext& context, const Tessera::DrawCallTile&, Tessera::TextureCache*,
                          Tessera::Workload&, uint16_t, uint16_t, uint32_t) override {
        hashedTMEM.emplace_back(context.tmem, context.tmem + 4096);
        return 0x7000 + hashedTMEM.size();
    }
    uint64_t dumpRDRAMLoad(const Tessera::TextureDumpContext&, const Tessera::DrawCallTile&, Tessera::TextureCache*, Tessera::Workload&,
                           uint16_t, uint16_t, uint16_t, uint16_t, uint32_t) override {
        return 0;
    }
    void dumpKnownHash(const Tessera::TextureDumpContext&, Tessera::TextureCache*, Tessera::Workload&, uint16_t, uint16_t,
                       uint64_t) override {}
    bool hasReplacement(Tessera::TextureCache*, uint64_t) override { return false; }
    std::vector<std::vector<uint8_t>> hashedTMEM;
};

// The GPU classes behind the emulation's interfaces.
struct GPUComponents : Tessera::EmulationComponentFactory {
    std::unique_ptr<Tessera::TextureLoadDumperInterface> createTextureLoadDumper() override {
        auto made = std::make_unique<RecordingDumper>();
        dumper = made.get();
        return made;
    }
    std::unique_ptr<Tessera::FramebufferManagerInterface> createFramebufferManager() override {
        return std::make_unique<Tessera::FramebufferManager>();
    }
    std::unique_ptr<Tessera::TemporaryTexturePoolInterface> createTemporaryTexturePool() override {
        return std::make_unique<Tessera::TemporaryTexturePool>();
    }
    std::unique_ptr<Tessera::RenderTargetManagerInterface> createRenderTargetManager() override {
        return std::make_unique<Tessera::RenderTargetManager>();
    }
    std::unique_ptr<Tessera::RSPProcessorInterface> createRSPProcessor(kiln::RenderDevice* device) override {
        return std::make_unique<Tessera::RSPProcessor>(device);
    }
    std::unique_ptr<Tessera::FramebufferRendererInterface> createFramebufferRenderer(Tessera::RenderWorker* worker,
                                                                                      Tessera::ShaderLibrary* library) override {
        return std::make_unique<Tessera::FramebufferRenderer>(worker, library);
    }
    std::unique_ptr<Tessera::RenderFramebufferCacheInterface> createRenderFramebufferCache(kiln::RenderDevice* device) override {
        return std::make_unique<Tessera::RenderFramebufferCache>(device);
    }
    kiln::RenderMultisampling multisamplingPattern(uint32_t, bool) override { return kiln::RenderMultisampling(); }
    bool highPrecisionColor(const Tessera::ShaderLibrary*) override { return false; }
    std::unique_ptr<Tessera::LightEstimatorInterface> createLightEstimator() override { return nullptr; }
    void recordOnWorker(Tessera::RenderWorker* worker, void (*record)(void*), void* context) override {
        worker->commandList->begin();
        record(context);
        worker->commandList->end();
        worker->execute();
        worker->wait();
    }
    RecordingDumper* dumper = nullptr;
};

class PairsToRAMGPU : public RasterShaderTest {
protected:

    // The state over the GPU classes, with its own uploaders and a one-texture cache.
    struct Bench {
        uint32_t miRegister = 0;
        OneWorkloadQueue queue;
        GPUComponents components;
        Tessera::TextureCache textureCache;
        Tessera::EmulatorConfiguration emulatorConfig;
        Tessera::BufferUploader drawDataUploader{device()};
        Tessera::BufferUploader transformsUploader{device()};
        Tessera::EmulationState state{guestWindow(), &miRegister, nullptr};
        raster_model::Texture modelTexture;

        Bench() {
            Tessera::EmulationState::External ext;
            ext.device = device();
            ext.framebufferGraphicsWorker = &worker();
            ext.shaderLibrary = library();
            ext.drawDataUploader = &drawDataUploader;
            ext.transformsUploader = &transformsUploader;
            ext.workloadQueue = &queue;
            ext.rasterShaderCache = cache();
            ext.textureCache = &textureCache;
            ext.emulatorConfig = &emulatorConfig;
            ext.components = &components;
            state.setup(ext);
            queue.workload.start(1);
        }
        ~Bench() {
            // Targets go before the framebuffer cache that points at them.
            state.renderFramebufferCache.reset();
            state.dummyDepthTarget.reset();
            state.renderTargetManager.reset();
        }
        Tessera::Workload& workload() { return queue.workload; }

        void addTexture() { ASSERT_TRUE(addRandomTexture(textureCache, TextureHash, modelTexture)); }

        // A pair over a colour image without depth, drawn over `drawn`.
        Tessera::FramebufferPair& pair(uint32_t address, uint8_t siz, uint16_t width, const FixedPointRect& drawn) {
            Tessera::Workload& w = workload();
            w.addFramebufferPair(address, 0, siz, width, 0x700000);
            Tessera::FramebufferPair& p = w.currentFramebufferPair();
            p.scissorRect = drawn;
            p.drawColorRect = drawn;
            w.closedPairCount = w.fbPairCount;
            return p;
        }
        void addDraw(Tessera::FramebufferPair& p, DrawCall dc, uint32_t projectionType, uint32_t flags) {
            Tessera::Workload& w = workload();
            if (!p.matchesLastProjection(0, projectionType)) p.projections[p.addProjection(0, projectionType)].scissorRect = p.scissorRect;
            dc.instanceIndex = w.drawCallCount++;
            dc.scissor = p.scissorRect;
            dc.shaderDesc = {dc.colorCombiner.L, dc.colorCombiner.H, dc.otherModeL, dc.otherModeH, flags};
            w.drawData.renderParams.push_back({dc.shaderDesc.ccL, dc.shaderDesc.ccH, dc.shaderDesc.omL, dc.shaderDesc.omH, flags});
            w.drawData.rdpParams.push_back({});
            p.addDrawCall(dc);
        }
        // Fill mode never dithers, whatever dither the mode names: `dither` is the mode's field.
        void fill(Tessera::FramebufferPair& p, uint32_t color, const FixedPointRect& area, uint32_t otherModeL = 0,
                  uint32_t dither = NoDither) {
            DrawCall dc;
            dc.otherModeL = otherModeL;
            dc.otherModeH = FillCycle | dither;
            dc.fillColor = color;
            dc.rect = area;
            addDraw(p, dc, 3, 0);
        }
        // The textured rectangle over [left, left + 32) x [top, top + 32), four pixels a texel.
        void texturedRectangle(Tessera::FramebufferPair& p, int32_t left, int32_t top) {
            Tessera::DrawData& d = workload().drawData;
            DrawCall rect;
            const auto tex = combinerD(1);
            rect.colorCombiner = {tex.first, tex.second};
            rect.otherModeH = OneCycle | NoConvert | NoDither;
            rect.rect = pixels(left, top, left + 32, top + 32);
            rect.cpuVertexStart = uint32_t(d.rectPositions.size() / 4);
            rect.triangleCount = 2;
            rect.tileStart = uint32_t(d.drawTiles.size());
            rect.tileCount = 1;
            addRectangleVertices(d, {255, 255, 255, 255});
            addWrappingTile(d, TextureHash);
            addDraw(p, rect, 3, Rect | SmoothShade | UsesTex0);
        }
    };

    static void fillGuest(uint32_t address, uint32_t length, uint8_t value) { std::memset(guestWindow() + address, value, length); }

    // The pixels of the 16-bit image at `address` that differ from their row's word in `rows`,
    // the first few reported.
    static int wrongSixteenBitPixels(uint32_t address, uint32_t width, const std::vector<uint16_t>& rows) {
        int wrong = 0;
        for (uint32_t y = 0; y < rows.size(); y++) {
            for (uint32_t x = 0; x < width; x++) {
                const uint32_t a = address + 2 * (y * width + x);
                const uint16_t got = uint16_t((guestByteAt(a) << 8) | guestByteAt(a + 1));
                if (got != rows[y] && wrong++ < 8) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): 0x" << std::hex << got << ", drawn 0x" << rows[y];
                }
            }
        }
        return wrong;
    }
};

TEST_F(PairsToRAMGPU, FillAndTexturedRectangleReachRDRAMAsTheModelDrawsThem) {
    constexpr uint32_t Address = 0x100000, Width = 64, DrawnRows = 40, Rows = 64;
    constexpr uint32_t FillColor = 0x20406080u;
    Bench bench;
    bench.addTexture();
    fillGuest(Address, Width * Rows * 4, Untouched);
    Tessera::FramebufferPair& p = bench.pair(Address, 3, Width, pixels(0, 0, Width, DrawnRows));
    bench.fill(p, FillColor, pixels(0, 0, Width, DrawnRows));
    bench.texturedRectangle(p, 24, 4);
    ASSERT_TRUE(bench.state.renderFrameToRAM(bench.workload()));
    EXPECT_TRUE(bench.state.checkRDRAMPending);

    const raster_model::Draw texDraw = modelDraw(1, Rect | SmoothShade | UsesTex0, {255, 255, 255, 255}, &bench.modelTexture);
    const std::array<float, 4> fill = Tessera::colorRGBA32ToFloat4(FillColor);

    int mismatches = 0;
    for (uint32_t y = 0; y < Rows; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            raster_model::Bytes expected;
            if (y < DrawnRows) {
                for (int c = 0; c < 4; c++) expected[c] = raster_model::toByte(fill[c]);
                if (x >= 24 && x < 56 && y >= 4 && y < 36) {
                    expected = raster_model::pixel(texDraw, int(x), int(y), float(x - 24) / 4.0f, float(y - 4) / 4.0f, expected)
                                   .value_or(expected);
                }
            } else {
                expected = {Untouched, Untouched, Untouched, Untouched};
            }
            for (int c = 0; c < 4; c++) {
                const int got = guestByteAt(Address + (y * Width + x) * 4 + uint32_t(c));
                if (got != expected[c] && mismatches++ < 8) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") byte " << c << ": " << got << ", model " << expected[c];
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(PairsToRAMGPU, LaterPairLoadsWhatAnEarlierPairDrewWhenFlushedBetween) {
    constexpr uint32_t Source = 0x200000, Target = 0x300000, Width = 16;
    constexpr uint16_t Magenta = 0xF83F; // survives any dither: its channels are 0 or 31
    struct Case {
        const char* name;
        bool copyWithGPU;
        uint8_t syncRequired;
        bool seesDrawing;
    };
    const Case cases[] = {
        {"flagged pair", true, 1, true},
        {"unflagged pair", true, 0, false},
        {"every pair flushed without GPU copies", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.emulatorConfig.copyWithGPU = c.copyWithGPU;
        fillGuest(Source, Width * Width * 2, 0);
        fillGuest(Target, Width * Width * 2, 0);
        Tessera::FramebufferPair& first = bench.pair(Source, 2, Width, pixels(0, 0, Width, Width));
        bench.fill(first, (uint32_t(Magenta) << 16) | Magenta, pixels(0, 0, Width, Width));

        // The second pair loads the first pair's image as a 16-bit tile before its fill.
        Tessera::Workload& w = bench.workload();
        Tessera::LoadOperation load;
        load.type = Tessera::LoadOperation::Tile;
        load.tile.siz = 2;
        load.tile.line = Width * 2 / 8;
        load.tile.lrs = load.tile.lrt = uint16_t((Width - 1) * 4);
        load.textureImage = {Source, 0, 2, uint16_t(Width)};
        w.loadOperations.push_back(load);
        Tessera::FramebufferPair& second = bench.pair(Target, 2, Width, pixels(0, 0, Width, Width));
        second.syncRequired = c.syncRequired;
        DrawCall dc;
        dc.otherModeH = FillCycle;
        dc.rect = pixels(0, 0, Width, Width);
        dc.loadStart = 0;
        dc.loadCount = 1;
        dc.tileStart = 0;
        dc.tileCount = 1;
        Tessera::DrawCallTile tile;
        tile.valid = 1;
        tile.tile = load.tile;
        w.drawData.drawTiles.push_back(tile);
        w.drawData.rdpTiles.push_back({});
        bench.addDraw(w.fbPairs[1], dc, 3, 0);

        ASSERT_TRUE(bench.state.renderFrameToRAM(w));
        ASSERT_EQ(bench.components.dumper->hashedTMEM.size(), 1u);
        const std::vector<uint8_t>& tmem = bench.components.dumper->hashedTMEM[0];
        int magentaBytes = 0;
        for (uint32_t k = 0; k < Width * 2; k++) magentaBytes += (tmem[k] == 0xF8 || tmem[k] == 0x3F) ? 1 : 0;
        EXPECT_EQ(magentaBytes, c.seesDrawing ? int(Width * 2) : 0);
        // The first pair's image is in RDRAM whichever way the frame was cut.
        EXPECT_EQ(guestByteAt(Source), 0xF8);
        EXPECT_EQ(guestByteAt(Source + 1), 0x3F);
    }
}

TEST_F(PairsToRAMGPU, TargetGrowsWithItsFramebufferAndStillReadsBack) {
    constexpr uint32_t Address = 0x400000, Width = 16;
    constexpr uint16_t Colors[2] = {0xF83F, 0x07C1}; // (31, 0, 31, 1), (0, 31, 0, 1)
    Bench bench;
    const uint32_t rows[2] = {4, 16};
    const Tessera::RenderTargetInterface* dummy = nullptr;
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        bench.workload().start(uint64_t(frame) + 2);
        fillGuest(Address, Width * 16 * 2, 0);
        Tessera::FramebufferPair& p = bench.pair(Address, 2, Width, pixels(0, 0, Width, int32_t(rows[frame])));
        bench.fill(p, (uint32_t(Colors[frame]) << 16) | Colors[frame], pixels(0, 0, Width, int32_t(rows[frame])));
        ASSERT_TRUE(bench.state.renderFrameToRAM(bench.workload()));
        auto* targets = static_cast<Tessera::RenderTargetManager*>(bench.state.renderTargetManager.get());
        const Tessera::RenderTarget* target = targets->get(Tessera::RenderTargetKey{Address, Width, 2, 1});
        EXPECT_EQ(target->height, rows[frame]);
        // A pair without depth draws over the dummy depth target, made once and grown after.
        ASSERT_NE(bench.state.dummyDepthTarget, nullptr);
        if (frame == 0) dummy = bench.state.dummyDepthTarget.get();
        EXPECT_EQ(bench.state.dummyDepthTarget.get(), dummy);
        EXPECT_EQ(static_cast<const Tessera::RenderTarget*>(dummy)->height, rows[frame]);
        int wrong = 0;
        for (uint32_t y = 0; y < 16; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const uint32_t a = Address + (y * Width + x) * 2;
                const uint16_t got = uint16_t((guestByteAt(a) << 8) | guestByteAt(a + 1));
                wrong += got != (y < rows[frame] ? Colors[frame] : 0) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(PairsToRAMGPU, CPUWriteIntoTheShownFramebufferIsUploadedForThePresent) {
    constexpr uint32_t Address = 0x500000, Width = 16;
    constexpr uint16_t Drawn = 0xF83F, Written = 0x07C1;
    Bench bench;
    fillGuest(Address, Width * Width * 2, 0);
    // What the pair's submission records of the framebuffer: the bytes it drew.
    Tessera::Framebuffer* framebuffer = bench.state.framebufferManager->get(Address, 2, Width, Width);
    framebuffer->maxDrawnBytes = Width * Width * 2;
    Tessera::FramebufferPair& p = bench.pair(Address, 2, Width, pixels(0, 0, Width, Width));
    bench.fill(p, (uint32_t(Drawn) << 16) | Drawn, pixels(0, 0, Width, Width));
    ASSERT_TRUE(bench.state.renderFrameToRAM(bench.workload()));

    Tessera::VI vi;
    vi.status = 2;
    vi.width = Width;
    vi.origin = Address + Width * 2; // a 16-bit origin names the second row
    vi.xScale = vi.yScale = 1024;
    vi.horizontalVideo = Width;
    vi.verticalVideo = Width * 2;
    Tessera::VI narrower = vi;
    narrower.width = Width / 2;
    narrower.origin = Address + Width;
    ASSERT_EQ(vi.fbAddress(), Address);
    ASSERT_EQ(narrower.fbAddress(), Address);

    std::mutex presentMutex;
    Tessera::TemporaryTexturePool presentPool; // goes before the bench's device
    std::vector<Tessera::FramebufferOperation> operations;
    EXPECT_FALSE(bench.state.uploadShownFramebuffer(vi, presentMutex, &presentPool, operations)) << "nothing written since the render";
    EXPECT_TRUE(operations.empty());

    const uint32_t pixel = Address + (3 * Width + 5) * 2;
    guestWindow()[pixel ^ 3] = uint8_t(Written >> 8);
    guestWindow()[(pixel + 1) ^ 3] = uint8_t(Written);
    EXPECT_FALSE(bench.state.uploadShownFramebuffer(narrower, presentMutex, &presentPool, operations)) << "another width is another image";
    ASSERT_TRUE(bench.state.uploadShownFramebuffer(vi, presentMutex, &presentPool, operations));
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].type, uint32_t(Tessera::FramebufferOperation::WriteChanges));
    EXPECT_EQ(operations[0].writeChanges.address, Address);
    operations.clear();
    EXPECT_FALSE(bench.state.uploadShownFramebuffer(vi, presentMutex, &presentPool, operations)) << "the new bytes are the known ones";
}

TEST_F(PairsToRAMGPU, ReadBackOfAFramebufferReachingPastGuestMemoryWritesNothing) {
    constexpr uint32_t Width = 16;
    // Sixteen 32-byte rows from 256 bytes before the end of the window: half of them lie past it.
    constexpr uint32_t Address = Tessera::RDRAMWindowSize - 256;
    Bench bench;
    fillGuest(Address, 256, Untouched);
    Tessera::FramebufferPair& p = bench.pair(Address, 2, Width, pixels(0, 0, Width, Width));
    bench.fill(p, 0xF83FF83Fu, pixels(0, 0, Width, Width));
    ASSERT_TRUE(bench.state.renderFrameToRAM(bench.workload()));
    int changed = 0;
    for (uint32_t k = 0; k < 256; k++) changed += guestWindow()[Address + k] != Untouched ? 1 : 0;
    EXPECT_EQ(changed, 0);
}

TEST_F(PairsToRAMGPU, InvalidatedFramebufferIsLoadedAgainFromTheLoggedRDRAM) {
    constexpr uint32_t Address = 0x600000, Width = 16;
    constexpr uint16_t Drawn = 0xF83F, Written = 0x07C1;
    struct Case {
        const char* name;
        uint8_t invalidated;
        uint16_t belowTheFill; // rows the second frame's fill leaves alone
    };
    const Case cases[] = {
        {"invalidated: the CPU's bytes", 1, Written},
        {"still valid: the target's own pixels", 0, Drawn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        fillGuest(Address, Width * Width * 2, 0);
        Tessera::FramebufferPair& first = bench.pair(Address, 2, Width, pixels(0, 0, Width, Width));
        bench.fill(first, (uint32_t(Drawn) << 16) | Drawn, pixels(0, 0, Width, Width));
        ASSERT_TRUE(bench.state.renderFrameToRAM(bench.workload()));

        // The CPU rewrites the image; the next frame's list start logs it and its pair fills two rows.
        for (uint32_t k = 0; k < Width * Width; k++) {
            guestWindow()[(Address + 2 * k) ^ 3] = uint8_t(Written >> 8);
            guestWindow()[(Address + 2 * k + 1) ^ 3] = uint8_t(Written);
        }
        bench.workload().start(3);
        bench.workload().ramChangeLog.add(0, Address, guestWindow() + Address, Width * Width * 2);
        Tessera::FramebufferPair& second = bench.pair(Address, 2, Width, pixels(0, 0, Width, Width));
        second.colorSync = c.invalidated;
        bench.fill(second, (uint32_t(Drawn) << 16) | Drawn, pixels(0, 0, Width, 2));
        ASSERT_TRUE(bench.state.renderFrameToRAM(bench.workload()));
        int wrong = 0;
        for (uint32_t y = 0; y < Width; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const uint32_t a = Address + (y * Width + x) * 2;
                const uint16_t got = uint16_t((guestByteAt(a) << 8) | guestByteAt(a + 1));
                wrong += got != (y < 2 ? Drawn : c.belowTheFill) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A depth clear as games make it: the depth image filled through the colour image, the render
// mode still comparing and updating depth (fill mode ignores both). The fill reaches RDRAM; the
// pair draws no depth of its own over it.
TEST_F(PairsToRAMGPU, DepthClearThroughTheColourImageReachesRDRAM) {
    constexpr uint32_t DepthAddress = 0x700000, Width = 16;
    constexpr uint16_t Far = 0xFFFF; // the farthest depth; survives any dither, its channels all 31
    constexpr uint32_t CompareAndUpdateDepth = 0x30;
    Bench bench;
    fillGuest(DepthAddress, Width * Width * 2, 0);
    Tessera::FramebufferPair& clear = bench.pair(DepthAddress, 2, Width, pixels(0, 0, Width, Width));
    clear.depthAddress = DepthAddress;
    clear.drawDepthRect = pixels(0, 0, Width, Width); // the emulation's record of a fill with depth updates
    bench.fill(clear, (uint32_t(Far) << 16) | Far, pixels(0, 0, Width, Width), CompareAndUpdateDepth);
    EXPECT_EQ(clear.depthRead, 0);
    EXPECT_EQ(clear.depthWrite, 0);
    ASSERT_TRUE(bench.state.renderFrameToRAM(bench.workload()));
    int wrong = 0;
    for (uint32_t k = 0; k < Width * Width; k++) {
        const uint32_t a = DepthAddress + 2 * k;
        wrong += uint16_t((guestByteAt(a) << 8) | guestByteAt(a + 1)) != Far ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
}

// Fill mode writes the fill colour's bits as they are, so a 16-bit fill must come back exactly,
// also when the mode still names the scene's dither (magic square, Bayer, noise): every 5-bit
// value of each channel with alpha 0 and 1, and the depth clear value, one row each.
TEST_F(PairsToRAMGPU, SixteenBitFillsReachRDRAMWithTheirExactBits) {
    constexpr uint32_t Address = 0x200000, Width = 16;
    constexpr uint32_t MagicSquare = 0, Bayer = 1u << 6, Noise = 2u << 6;
    std::vector<uint16_t> colors;
    for (uint32_t shift : {11u, 6u, 1u}) {
        for (uint32_t v = 0; v < 32; v++) {
            // The other two channels all ones beside even values, all zeros beside odd ones.
            const uint32_t others = (v & 1u) == 0 ? 0xFFFEu & ~(31u << shift) : 0u;
            for (uint32_t a = 0; a < 2; a++) colors.push_back(uint16_t((v << shift) | others | a));
        }
    }
    colors.push_back(0xFFFC);
    const uint32_t rows = uint32_t(colors.size());
    for (uint32_t dither : {MagicSquare, Bayer, Noise, NoDither}) {
        SCOPED_TRACE(testing::Message() << "dither field " << (dither >> 6));
        Bench bench;
        fillGuest(Address, Width * rows * 2, Untouched);
        Tessera::FramebufferPair& p = bench.pair(Address, 2, Width, pixels(0, 0, Width, int32_t(rows)));
        for (uint32_t y = 0; y < rows; y++) {
            bench.fill(p, (uint32_t(colors[y]) << 16) | colors[y], pixels(0, int32_t(y), Width, int32_t(y + 1)), 0, dither);
        }
        // Closed by the emulation, which hands the pair's draws (and their dither) to the framebuffer.
        bench.workload().closedPairCount--;
        bench.state.submitFramebufferPair(Tessera::FlushReason::ProcessedAllLists);
        ASSERT_TRUE(bench.state.renderFrameToRAM(bench.workload()));
        EXPECT_EQ(wrongSixteenBitPixels(Address, Width, colors), 0);
    }
}

// With dither off, a one-cycle draw of a colour each of whose channels is an exact 5-bit value
// (its 8-bit expansion) comes back into a 16-bit image with those bits: every value of each
// channel, one shaded rectangle a row.
TEST_F(PairsToRAMGPU, UnditheredOneCycleDrawOfExactSixteenBitColoursReachesRDRAMExactly) {
    constexpr uint32_t Address = 0x300000, Width = 16, Rows = 32;
    const auto expand = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
    Bench bench;
    fillGuest(Address, Width * Rows * 2, Untouched);
    Tessera::FramebufferPair& p = bench.pair(Address, 2, Width, pixels(0, 0, Width, Rows));
    Tessera::DrawData& d = bench.workload().drawData;
    std::vector<uint16_t> expected;
    for (uint32_t v = 0; v < Rows; v++) {
        const uint32_t r = v, g = 31 - v, b = v ^ 21;
        expected.push_back(uint16_t((r << 11) | (g << 6) | (b << 1) | 1));
        DrawCall rect;
        const auto shade = combinerD(4);
        rect.colorCombiner = {shade.first, shade.second};
        rect.otherModeH = OneCycle | NoConvert | NoDither;
        rect.rect = pixels(0, int32_t(v), Width, int32_t(v + 1));
        rect.cpuVertexStart = uint32_t(d.rectPositions.size() / 4);
        rect.triangleCount = 2;
        addRectangleVertices(d, {expand(r), expand(g), expand(b), 255});
        p.scissorRect = rect.rect;
        bench.addDraw(p, rect, 3, Rect | SmoothShade);
    }
    p.scissorRect = pixels(0, 0, Width, Rows);
    bench.workload().closedPairCount--;
    bench.state.submitFramebufferPair(Tessera::FlushReason::ProcessedAllLists);
    ASSERT_TRUE(bench.state.renderFrameToRAM(bench.workload()));
    EXPECT_EQ(wrongSixteenBitPixels(Address, Width, expected), 0);
}

} // namespace
