// The emulated rasteriser state kept while display lists run: texture memory and its loads, the
// eight tiles, the texture, colour and depth images, the other mode, the combiner, the colour,
// depth, convert and key values with their stacks, the scissor and the alignment records of the
// extended commands; the rectangles and triangles that become draw calls; and the raw command
// lengths with the carry-over of a command split across two RDP lists.
#pragma once
#include <cstdint>
#include <vector>

#include "common/draw_call.hpp"
#include "common/fixed_point_rect.hpp"
#include "common/framebuffer.hpp"

namespace Tessera {

class EmulationState;
struct GBI;
struct Workload;

struct ColorImage {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;
    uint8_t changed = 0;
};

struct DepthImage {
    uint32_t address = 0;
    uint8_t changed = 0;
};

// Moves rectangles and scissors of the extended commands: horizontal origins in 1/256 of the
// colour image's width (2048 or more: none), offsets and bounds in 10.2.
struct RectAlignment {
    uint16_t leftOrigin = NoOrigin;
    uint16_t rightOrigin = NoOrigin;
    int32_t ulxOffset = 0;
    int32_t ulyOffset = 0;
    int32_t lrxOffset = 0;
    int32_t lryOffset = 0;
    int32_t minX = INT32_MIN;
    int32_t minY = INT32_MIN;
    int32_t maxX = INT32_MAX;
    int32_t maxY = INT32_MAX;
    friend bool operator==(const RectAlignment&, const RectAlignment&) = default;
};

struct ScissorEntry {
    FixedPointRect rect;
    uint8_t mode = 0;
    uint16_t leftOrigin = NoOrigin;
    uint16_t rightOrigin = NoOrigin;
};

// A colour as the RDP's setters store it: packed 0xRRGGBBAA, each channel / 255.
struct ColorFloat {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    static ColorFloat fromPacked(uint32_t packed);
    friend bool operator==(const ColorFloat&, const ColorFloat&) = default;
};

struct PrimitiveLOD {
    float fraction = 0.0f;
    float minimumLevel = 0.0f;
};

// A stack of 16 entries whose current value is entry size - 1.
template <typename T>
struct StateStack {
    static constexpr uint32_t Depth = 16;
    T entries[Depth] = {};
    uint32_t size = 1;

    T& top() { return entries[size - 1]; }
    const T& top() const { return entries[size - 1]; }
    // False when the stack is full.
    bool push() {
        if (size >= Depth) return false;
        entries[size] = entries[size - 1];
        size++;
        return true;
    }
    // False when only one entry is left.
    bool pop() {
        if (size < 2) return false;
        size--;
        return true;
    }
};

class RDP {
public:
    static constexpr uint32_t TMEMSize = 4096;
    static constexpr uint32_t TileCount = 8;
    // The longest RDP command: a shaded, textured, depth-buffered triangle.
    static constexpr uint32_t MaxCommandWords = 22;

    explicit RDP(EmulationState* state);

    // rdp_images.cpp: images, modes, colours, the scissor and the extended records.
    void setGBI();
    void reset();
    void resetExtended();
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setCombine(uint64_t command);
    void setCombine(uint32_t w0, uint32_t w1) { setCombine(uint64_t(w0) << 32 | w1); }
    void setOtherMode(uint32_t high, uint32_t low);
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                 uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void setTileReplacementHash(uint8_t tile, uint64_t hash);
    void clearTileReplacementHash(uint8_t tile);
    void setEnvColor(uint32_t color);
    void setPrimColor(uint8_t lodFraction, uint8_t minimumLevel, uint32_t color);
    void setBlendColor(uint32_t color);
    void setFogColor(uint32_t color);
    void setFillColor(uint32_t value);
    void setPrimDepth(uint16_t z, uint16_t dz);
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setExtendedScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const RectAlignment& alignment);
    void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    void setKeyR(uint32_t centerR, uint32_t scaleR, uint32_t widthR);
    void setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB, uint32_t widthB);
    void setRectAlign(const RectAlignment& alignment) { rectAlignment = alignment; }
    void setScissorAlign(const RectAlignment& alignment) { scissorAlignment = alignment; }
    void setRectMode(uint8_t mode) { rectMode = uint8_t(mode & 3); }
    void setExtendedFlag0(bool value);
    void setExtendedFlags12(uint8_t value);
    void setExtendedFlag3(bool value);
    void pushCombine();
    void popCombine();
    void pushEnvColor();
    void popEnvColor();
    void pushPrimColor();
    void popPrimColor();
    void pushBlendColor();
    void popBlendColor();
    void pushFogColor();
    void popFogColor();
    void pushFillColor();
    void popFillColor();
    void pushScissor();
    void popScissor();
    // A coordinate moved by the colour-image width times origin / 256; origins of 2048 or more
    // leave it unchanged.
    int32_t applyOrigin(int32_t coordinate, uint16_t origin) const;

    // rdp_loads.cpp: the load commands record their loads; the write operations fill TMEM when
    // the frame's loads are replayed (check set: only the framebuffer checks).
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadTileOperation(const TileDescriptor& tile, const TextureImage& image, bool check);
    void loadBlockOperation(const TileDescriptor& tile, const TextureImage& image, bool check);
    void loadTLUTOperation(const TileDescriptor& tile, const TextureImage& image, bool check);
    void checkImageOverlap(uint32_t start, uint32_t end);
    void checkTileCopy(uint32_t tmemAddress, uint32_t tmemWords, uint32_t wrapMask, uint32_t start, uint32_t end,
                       uint32_t lineWidth, uint32_t rows, bool rgba32, bool makeCopy);
    bool isTileFromFramebuffer(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // XXH3-64 of the RDRAM bytes a tile load would read, its pixel size and format and two values
    // of the caller; true when a replacement exists for it. False, the hash untouched, when the
    // coordinates are inverted or the bytes lie outside guest memory.
    bool hashTextureSource(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz, uint8_t fmt,
                           uint16_t callerValue0, uint16_t callerValue1, uint64_t& hash);

    // rdp_draws.cpp: framebuffer pairs, rectangles and triangles.
    void checkFramebufferPair();
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void extendedFillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const RectAlignment& alignment);
    void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                 int16_t dtdy, bool flip);
    void extendedTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                         int16_t dtdy, bool flip, const RectAlignment& alignment);
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip,
                  const RectAlignment& alignment);
    // count triangles: 12 position, 6 texture-coordinate and 12 colour floats each.
    void drawTriangles(uint32_t count, const float* positions, const float* texcoords, const float* colors, uint8_t tile,
                       uint8_t levels);
    void updateTexcoordBounds(float s, float t);
    // The same for coordinates already in whole texels (low s, low t, high s, high t), into the
    // draw call's tiles in the workload's tile list.
    void mergeTexcoordBounds(std::vector<DrawCallTile>& drawTiles, const int32_t (&bounds)[4]);

    uint8_t cycleType() const { return uint8_t((otherMode.H >> 20) & 3); }
    const ScissorEntry& scissor() const { return scissorStack.top(); }

    uint8_t TMEM[TMEMSize];
    TextureImage textureImage;
    TileDescriptor tiles[TileCount];
    uint64_t tileReplacementHashes[TileCount];
    ColorImage colorImage;
    DepthImage depthImage;
    RectAlignment rectAlignment;
    RectAlignment scissorAlignment;
    uint8_t rectMode = 0;
    uint32_t extendedFlags = 0;
    // The last replayed load whose tile started at each TMEM word.
    LoadOperation loadTable[512];
    const GBI* rdpGBI = nullptr;
    // 64-bit words of each RDP command id; looked up with id & 0x3F.
    uint8_t commandWordCounts[256];
    EmulationState* state;
    OtherMode otherMode;
    StateStack<ColorCombiner> combinerStack;
    StateStack<ColorFloat> envColorStack;
    StateStack<ColorFloat> primColorStack;
    StateStack<PrimitiveLOD> primLODStack; // shares the primitive colour's size
    float primDepth[2] = {0.0f, 0.0f};     // z, dz
    StateStack<ColorFloat> blendColorStack;
    StateStack<ColorFloat> fogColorStack;
    StateStack<uint32_t> fillColorStack;
    StateStack<ScissorEntry> scissorStack;
    int32_t convertK[6] = {};
    float keyCenter[3] = {};
    float keyScale[3] = {};
    uint32_t carriedBytes = 0;
    uint32_t remainingBytes = 0;
    alignas(8) uint8_t carryBuffer[MaxCommandWords * 8] = {};
    // Scratch storage of the triangle commands and of tile copies; grows, never shrinks.
    std::vector<float> trianglePositions;
    std::vector<float> triangleTexcoords;
    std::vector<float> triangleColors;
    std::vector<RegionTMEM*> insertedRegions;

private:
    uint32_t maskImageAddress(uint32_t address) const;
    void scissorThrough(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const RectAlignment& alignment);
    void recordLoad(uint32_t type, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void warnLoad(const char* format, ...);
    void warnOutsideGuest(const char* command, uint64_t start, uint64_t end);
    void warnPixelSizeMismatch(const char* command, uint8_t tile);
};

} // namespace Tessera
