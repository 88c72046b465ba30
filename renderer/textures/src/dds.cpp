// DDS headers: legacy and DX10 pixel formats, element sizes and the DXGI-to-render-format table.
#include "textures/dds.hpp"

#include <initializer_list>

namespace Tessera {

namespace {

// Turns the first bytes of a DDS file into a DDSDescriptor and maps its format number to the
// renderer's own numbering. decodeDDSHeader reads the DX10 format number directly, or derives one
// for a legacy header from the four-character code or the channel masks, so both layouts end in
// the same DXGI numbering. Element size and block size then follow from that number alone. Zero
// stands for an unknown format in each of these lookups, and no state is kept between calls.
constexpr uint32_t DDSMagic = 0x20534444;  // "DDS "
constexpr uint32_t FourCCFlag = 0x4, RGBFlag = 0x40, LuminanceFlag = 0x20000, AlphaFlag = 0x2, BumpFlag = 0x80000;
constexpr uint32_t DepthFlag = 0x800000, VolumeCaps = 0x200000, CubeCaps = 0x200, AllFacesCaps = 0xFE00;

// Assembles a little-endian word byte by byte, so neither host byte order nor alignment matters.
// Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would
// overflow a signed int. The caller must have checked that offset + 4 lies inside the data.
uint32_t readWord(const uint8_t* bytes, uint32_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

// The array has five elements because a four-letter literal carries a terminating null, so a
// literal of another length does not compile. The first letter lands in the lowest byte, matching
// what readWord gives for the same four bytes in a file.
constexpr uint32_t fourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

// Several codes share one format: DXT2 and DXT3 both give 74. The code field may also hold a plain
// number instead of letters, which is why the table mixes both kinds of key.
uint32_t formatFromFourCC(uint32_t code) {
    struct Entry { uint32_t code, format; };
    static constexpr Entry table[] = {
        {fourCC("DXT1"), 71}, {fourCC("DXT2"), 74}, {fourCC("DXT3"), 74}, {fourCC("DXT4"), 77}, {fourCC("DXT5"), 77},
        {fourCC("ATI1"), 80}, {fourCC("BC4U"), 80}, {fourCC("BC4S"), 81}, {fourCC("ATI2"), 83}, {fourCC("BC5U"), 83},
        {fourCC("BC5S"), 84}, {fourCC("RGBG"), 68}, {fourCC("GRGB"), 69}, {fourCC("YUY2"), 107},
        {23, 85}, {25, 86}, {26, 115}, {28, 61}, {31, 24}, {36, 11}, {110, 13}, {111, 54}, {112, 34}, {113, 10},
        {114, 41}, {115, 16}, {116, 2},
    };
    for (const Entry& entry : table) {
        if (entry.code == code) return entry.format;
    }
    return 0;
}

struct MaskEntry {
    uint32_t flag, bits, r, g, b, a, format;
    // anyAlpha accepts a row whatever the header's alpha mask is; anyMask accepts it on group and
    // bit count alone, before the masks are compared.
    bool anyAlpha, anyMask;
};

// A match needs the group, the bit count and normally all four masks to agree. With 32 bits and
// colour masks 0xFF0000, 0xFF00, 0xFF, an alpha mask of 0xFF000000 gives 87 and an alpha mask of 0
// gives 88, while any other alpha mask finds no row and gives 0.
uint32_t formatFromMasks(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    static constexpr MaskEntry table[] = {
        {RGBFlag, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 86, false, false},
        {RGBFlag, 16, 0xF800, 0x7E0, 0x1F, 0, 85, false, false},
        {RGBFlag, 16, 0xF00, 0xF0, 0xF, 0xF000, 115, false, false},
        {RGBFlag, 24, 0xFF0000, 0xFF00, 0xFF, 0, 88, true, false},
        {RGBFlag, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 28, false, false},
        {RGBFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 87, false, false},
        {RGBFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0, 88, false, false},
        {RGBFlag, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 24, false, false},
        {RGBFlag, 32, 0xFFFF, 0xFFFF0000, 0, 0, 35, false, false},
        {RGBFlag, 32, 0xFFFFFFFF, 0, 0, 0, 41, false, false},
        {LuminanceFlag, 8, 0xFF, 0, 0, 0, 61, false, false},
        {LuminanceFlag, 8, 0xFF, 0, 0, 0xFF00, 49, false, false},
        {LuminanceFlag, 16, 0xFFFF, 0, 0, 0, 56, false, false},
        {LuminanceFlag, 16, 0xFF, 0, 0, 0xFF00, 49, false, false},
        {AlphaFlag, 8, 0, 0, 0, 0, 65, false, true},
        {BumpFlag, 16, 0xFF, 0xFF00, 0, 0, 51, false, false},
        {BumpFlag, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 31, false, false},
        {BumpFlag, 32, 0xFFFF, 0xFFFF0000, 0, 0, 37, false, false},
    };
    // The flags decide the group in this order, whatever else the header sets.
    uint32_t group = 0;
    for (uint32_t flag : {RGBFlag, LuminanceFlag, AlphaFlag, BumpFlag}) {
        if (flags & flag) {
            group = flag;
            break;
        }
    }
    if (group == 0) return 0;
    for (const MaskEntry& entry : table) {
        if (entry.flag != group || entry.bits != bits) continue;
        if (entry.anyMask) return entry.format;
        if (entry.r == r && entry.g == g && entry.b == b && (entry.anyAlpha || entry.a == a)) return entry.format;
    }
    return 0;
}

bool isBlockCompressed(uint32_t format) { return (format >= 70 && format <= 84) || (format >= 94 && format <= 99); }

} // namespace

// The descriptor is reset first and filled as the header is read, so after a false return it may
// hold partial values. True means the header could be read, not that its format is known: an
// unknown legacy format leaves format and bitsPerElement at 0.
bool decodeDDSHeader(const uint8_t* bytes, uint64_t byteCount, DDSDescriptor& descriptor) {
    descriptor = DDSDescriptor();
    if (bytes == nullptr || byteCount < 128 || readWord(bytes, 0) != DDSMagic) return false;
    // Writers may leave unused dimensions and the mip count at zero; raising them to 1 keeps later
    // size arithmetic from collapsing to nothing.
    auto atLeastOne = [](uint32_t value) { return value == 0 ? 1u : value; };
    descriptor.height = atLeastOne(readWord(bytes, 12));
    descriptor.width = atLeastOne(readWord(bytes, 16));
    descriptor.depth = atLeastOne(readWord(bytes, 24));
    descriptor.mipCount = atLeastOne(readWord(bytes, 28));
    const uint32_t headerFlags = readWord(bytes, 8);
    const uint32_t pixelFlags = readWord(bytes, 80);
    const uint32_t code = readWord(bytes, 84);
    const uint32_t caps2 = readWord(bytes, 112);
    if ((pixelFlags & FourCCFlag) && code == fourCC("DX10")) {
        // The extension adds 20 bytes behind the 128 already checked, and the reads below reach up
        // to offset 143.
        if (byteCount < 148) return false;
        descriptor.format = readWord(bytes, 128);
        descriptor.arraySize = readWord(bytes, 140);
        const uint32_t dimension = bytes[132];
        const uint32_t miscFlags = readWord(bytes, 136);
        if (dimension == 4) {
            descriptor.type = DDSType::Texture3D;
            descriptor.arraySize = 1;
        } else if (dimension == 3) {
            // The depth word of the base header is overridden here, so a stray value cannot make a
            // flat texture look like a volume.
            descriptor.depth = 1;
            descriptor.type = (miscFlags & 0x4) ? DDSType::Cube : DDSType::Texture2D;
        } else if (dimension == 2) {
            descriptor.depth = 1;
            descriptor.type = DDSType::Texture1D;
        }
        descriptor.headerSize = 148;
    } else {
        if (pixelFlags & FourCCFlag) {
            descriptor.format = formatFromFourCC(code);
        } else {
            descriptor.format = formatFromMasks(pixelFlags, readWord(bytes, 88), readWord(bytes, 92), readWord(bytes, 96),
                                                readWord(bytes, 100), readWord(bytes, 104));
        }
        // Volume is tested before cube, so a header that sets both is taken as a 3D texture.
        if ((headerFlags & DepthFlag) || (caps2 & VolumeCaps)) {
            descriptor.type = DDSType::Texture3D;
        } else if (caps2 & CubeCaps) {
            // The mask covers the cube bit and the six face bits, so a legacy cube map with even
            // one face missing is refused.
            if ((caps2 & AllFacesCaps) != AllFacesCaps) return false;
            descriptor.type = DDSType::Cube;
            descriptor.arraySize = 1;
            descriptor.depth = 1;
        } else {
            descriptor.type = DDSType::Texture2D;
        }
        descriptor.headerSize = 128;
    }
    descriptor.bitsPerElement = getDDSBitsPerElement(descriptor.format);
    getDDSBlockSize(descriptor.format, descriptor.blockWidth, descriptor.blockHeight);
    return true;
}

void getDDSBlockSize(uint32_t format, uint32_t& blockWidth, uint32_t& blockHeight) {
    const uint32_t size = isBlockCompressed(format) ? 4 : 1;
    blockWidth = size;
    blockHeight = size;
}

// An element is one texel for plain formats and one 4x4 block for compressed ones, so this number
// only makes sense together with getDDSBlockSize. Format 71 gives 64 bits per block: a row 256
// texels wide has 64 blocks and takes 64 * 8 = 512 bytes.
uint32_t getDDSBitsPerElement(uint32_t format) {
    if (format >= 1 && format <= 4) return 128;
    if (format >= 5 && format <= 8) return 96;
    if (format >= 9 && format <= 22) return 64;
    if (format >= 23 && format <= 47) return 32;
    if (format >= 48 && format <= 59) return 16;
    if (format >= 60 && format <= 65) return 8;
    if (format == 66) return 1;
    if (format >= 67 && format <= 69) return 32;
    if ((format >= 70 && format <= 72) || (format >= 79 && format <= 81)) return 64;
    if ((format >= 73 && format <= 78) || (format >= 82 && format <= 84)) return 128;
    if (format == 85 || format == 86) return 16;
    if (format >= 87 && format <= 93) return 32;
    if (format >= 94 && format <= 99) return 128;
    if (format == 107) return 32;
    if (format == 115) return 16;
    return 0;
}

// The render numbering closes the gaps between the DXGI ranges, so each range has its own shift:
// 28 becomes 20, 71 becomes 55 and 99 becomes 74. Format 87 is moved out of its DXGI place to 24,
// between the results for 32 and 33. A format can have a known element size and still give 0 here,
// as 85 does; loadLowMipCache skips such entries.
uint32_t renderFormatFromDXGI(uint32_t format) {
    if (format >= 1 && format <= 18) return format;
    if (format == 27 || format == 28) return format - 8;
    if (format >= 30 && format <= 32) return format - 9;
    if (format == 87) return 24;
    if (format >= 33 && format <= 40) return format - 8;
    if (format >= 41 && format <= 43) return format - 7;
    if (format >= 48 && format <= 64) return format - 11;
    if (format >= 70 && format <= 84) return format - 16;
    if (format >= 94 && format <= 99) return format - 25;
    return 0;
}

} // namespace Tessera
