// DDS headers: the descriptor of an image file and the DXGI formats it names.
#pragma once
#include <cstdint>

namespace Tessera {

enum class DDSType : uint32_t { Texture1D, Texture2D, Texture3D, Cube };

struct DDSDescriptor {
    uint32_t format = 0;  // DXGI number; 0 = not recognised
    DDSType type = DDSType::Texture2D;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t mipCount = 1;
    uint32_t arraySize = 1;
    uint32_t bitsPerElement = 0;  // per texel, or per 4x4 block
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    uint32_t headerSize = 128;
};

// False for data that is no DDS file: a wrong magic, fewer bytes than the header it announces,
// or a legacy cube map without all six faces.
bool decodeDDSHeader(const uint8_t* bytes, uint64_t byteCount, DDSDescriptor& descriptor);
void getDDSBlockSize(uint32_t format, uint32_t& blockWidth, uint32_t& blockHeight);
uint32_t getDDSBitsPerElement(uint32_t format);
// The render format of a DXGI format; 0 when the render interface has none.
uint32_t renderFormatFromDXGI(uint32_t format);

} // namespace Tessera
