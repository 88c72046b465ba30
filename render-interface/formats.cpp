// Byte sizes and DXGI values of the interface's pixel formats.
#include "kiln/render_types.hpp"

namespace kiln {

namespace {

struct FormatRow {
    uint32_t size;
    uint32_t dxgi;
};

// Indexed by RenderFormat.
constexpr FormatRow formatRows[RenderFormatCount] = {
    {1, 0},                                            // UNKNOWN
    {16, 1}, {16, 2}, {16, 3}, {16, 4},                // R32G32B32A32
    {12, 5}, {12, 6}, {12, 7}, {12, 8},                // R32G32B32
    {8, 9}, {8, 10}, {8, 11}, {8, 12}, {8, 13}, {8, 14}, // R16G16B16A16
    {8, 15}, {8, 16}, {8, 17}, {8, 18},                // R32G32
    {4, 27}, {4, 28}, {4, 30}, {4, 31}, {4, 32},       // R8G8B8A8
    {4, 87},                                           // B8G8R8A8_UNORM
    {4, 33}, {4, 34}, {4, 35}, {4, 36}, {4, 37}, {4, 38}, // R16G16
    {4, 39},                                           // R32_TYPELESS
    {4, 40},                                           // D32_FLOAT
    {8, 19},                                           // D32_FLOAT_S8_UINT: typeless, viewable as depth or float
    {4, 41}, {4, 42}, {4, 43},                         // R32 FLOAT, UINT, SINT
    {2, 48}, {2, 49}, {2, 50}, {2, 51}, {2, 52},       // R8G8
    {2, 53}, {2, 54},                                  // R16 TYPELESS, FLOAT
    {2, 55},                                           // D16_UNORM
    {2, 56}, {2, 57}, {2, 58}, {2, 59},                // R16 UNORM, UINT, SNORM, SINT
    {1, 60}, {1, 61}, {1, 62}, {1, 63}, {1, 64},       // R8
    {8, 70}, {8, 71}, {8, 72},                         // BC1
    {16, 73}, {16, 74}, {16, 75},                      // BC2
    {16, 76}, {16, 77}, {16, 78},                      // BC3
    {8, 79}, {8, 80}, {8, 81},                         // BC4
    {16, 82}, {16, 83}, {16, 84},                      // BC5
    {16, 94}, {16, 95}, {16, 96},                      // BC6H
    {16, 97}, {16, 98}, {16, 99},                      // BC7
};

} // namespace

uint32_t RenderFormatSize(RenderFormat format) {
    const uint32_t index = uint32_t(format);
    return index < RenderFormatCount ? formatRows[index].size : 1;
}

bool RenderFormatIsBlockCompressed(RenderFormat format) {
    return format >= RenderFormat::BC1_TYPELESS && format <= RenderFormat::BC7_UNORM_SRGB;
}

uint32_t toDXGI(RenderFormat format) {
    const uint32_t index = uint32_t(format);
    return index < RenderFormatCount ? formatRows[index].dxgi : 0xFFFFFFFFu;
}

} // namespace kiln
