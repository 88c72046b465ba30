// Replacement images onto the GPU: RGBA8 pixels and DDS files copied through staging memory,
// either a batch's shared staging or a buffer of the upload's own.
#include <algorithm>
#include <cstring>

#include "textures/dds.hpp"
#include "textures/texture.hpp"
#include "textures/upload_staging.hpp"

namespace Tessera {

namespace {

// Turns raw RGBA8 pixels or a DDS file into a GPU texture: the input is checked, the texture
// created, the bytes laid out in staging memory and a copy recorded into the caller's command
// list. Nothing is submitted here, so the staging memory must stay alive and unchanged until the
// GPU has run that list. The overloads that take an UploadStaging share a batch's memory; the
// others build one of their own and hand its single buffer to the caller. Textures are left in the
// COPY_DEST layout, and the caller has to move them on for reading.
constexpr uint64_t CopyPitchAlignment = 256;
constexpr uint64_t CopyPlacementAlignment = UploadStaging::CopyPlacementAlignment;
// Used when a device reports no limit of its own.
constexpr uint32_t FallbackMaxTextureSize = 16384;

// Division instead of a bit mask lets this round to block sizes that are not powers of two; 1000
// aligned to 256 gives 1024. The alignment must not be zero.
uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
uint64_t ceilDivide(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

uint32_t maxTextureSize(kiln::RenderDevice* device) {
    const uint64_t limit = device->getCapabilities().maxTextureSize;
    return limit == 0 ? FallbackMaxTextureSize : uint32_t(std::min<uint64_t>(limit, UINT32_MAX));
}

// Counts the halvings of the longer side down to 1: 256 by 64 gives 9 levels.
uint32_t mipLevelsFor(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1) levels++;
    return levels;
}

} // namespace

bool Texture::setRGBA8(kiln::RenderDevice* device, kiln::RenderCommandList* commandList, const uint8_t* pixels,
                       uint32_t pixelWidth, uint32_t pixelHeight, uint32_t rowPitch,
                       std::unique_ptr<kiln::RenderBuffer>& uploadBuffer, kiln::RenderPool* pool, std::mutex* poolMutex) {
    // With a chunk size of 0 the staging makes a buffer of exactly the requested size, and the
    // single allocation below leaves one chunk, as releaseSingleBuffer requires.
    UploadStaging staging(device, 0, pool, poolMutex);
    if (!setRGBA8(device, commandList, pixels, pixelWidth, pixelHeight, rowPitch, staging)) return false;
    // The caller must keep this buffer until the copy has run on the GPU; on failure uploadBuffer
    // is left as it was.
    uploadBuffer = staging.releaseSingleBuffer();
    return true;
}

bool Texture::setRGBA8(kiln::RenderDevice* device, kiln::RenderCommandList* commandList, const uint8_t* pixels,
                       uint32_t pixelWidth, uint32_t pixelHeight, uint32_t rowPitch, UploadStaging& staging) {
    const uint32_t limit = maxTextureSize(device);
    if (pixels == nullptr || pixelWidth == 0 || pixelHeight == 0 || pixelWidth > limit || pixelHeight > limit ||
        uint64_t(rowPitch) < uint64_t(pixelWidth) * 4) {
        return false;
    }
    const auto renderFormat = kiln::RenderFormat::R8G8B8A8_UNORM;
    format = uint32_t(renderFormat);
    width = pixelWidth;
    height = pixelHeight;
    mipCount = 1;

    kiln::RenderTextureDesc desc;
    desc.dimension = kiln::RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = renderFormat;
    texture = device->createTexture(desc);
    if (texture == nullptr) return false;

    const uint64_t dstPitch = alignUp(rowPitch, CopyPitchAlignment);
    const uint64_t size = dstPitch * height;
    StagingSlice slice;
    if (!staging.allocate(size, CopyPlacementAlignment, slice)) return false;
    memorySize = size;
    uint8_t* mapped = slice.data;
    // When the source rows are already a multiple of 256 bytes, both pitches agree and one copy
    // does. Both branches read rowPitch bytes for each row, so pixels must hold rowPitch times
    // height bytes, including the last row's padding.
    if (rowPitch % CopyPitchAlignment == 0) {
        std::memcpy(mapped, pixels, size);
    } else {
        for (uint32_t row = 0; row < height; row++) std::memcpy(mapped + row * dstPitch, pixels + uint64_t(row) * rowPitch, rowPitch);
    }

    const kiln::RenderTextureBarrier toCopy{texture.get(), kiln::RenderTextureLayout::COPY_DEST};
    commandList->barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    // The footprint takes the row length in texels: 100 pixels with a pitch of 400 bytes are
    // padded to 512 bytes, or 128 texels.
    commandList->copyTextureRegion(kiln::RenderTextureCopyLocation::Subresource(texture.get()),
                                   kiln::RenderTextureCopyLocation::PlacedFootprint(slice.buffer, renderFormat, width, height, 1,
                                                                                    uint32_t(dstPitch / 4), slice.offset));
    return true;
}

bool Texture::setDDS(kiln::RenderDevice* device, kiln::RenderCommandList* commandList, const uint8_t* bytes,
                     uint64_t byteCount, std::unique_ptr<kiln::RenderBuffer>& uploadBuffer, kiln::RenderPool* pool,
                     std::mutex* poolMutex) {
    UploadStaging staging(device, 0, pool, poolMutex);
    if (!setDDS(device, commandList, bytes, byteCount, staging)) return false;
    uploadBuffer = staging.releaseSingleBuffer();
    return true;
}

bool Texture::setDDS(kiln::RenderDevice* device, kiln::RenderCommandList* commandList, const uint8_t* bytes,
                     uint64_t byteCount, UploadStaging& staging) {
    DDSDescriptor dds;
    if (!decodeDDSHeader(bytes, byteCount, dds)) return false;
    const uint32_t renderFormatValue = renderFormatFromDXGI(dds.format);
    // Cubes and formats without a render format cannot be created by the render interface.
    if (renderFormatValue == 0 || dds.type == DDSType::Cube || dds.bitsPerElement == 0) return false;
    const auto renderFormat = kiln::RenderFormat(renderFormatValue);

    // Everything the header claims is checked against the device and the file before any buffer
    // is sized from it.
    const uint32_t limit = maxTextureSize(device);
    if (dds.width > limit || dds.height > limit) return false;
    if (dds.type == DDSType::Texture1D && dds.height != 1) return false;
    // Block formats need whole blocks: a 10 by 9 image with 4 by 4 blocks becomes 12 by 12.
    const uint32_t roundedWidth = uint32_t(alignUp(dds.width, dds.blockWidth));
    const uint32_t roundedHeight = uint32_t(alignUp(dds.height, dds.blockHeight));
    // A mip chain longer than the size allows is refused, which also keeps the shifts by i below
    // 32.
    if (dds.mipCount > mipLevelsFor(roundedWidth, roundedHeight)) return false;

    // offset counts from the start of the staging slice, sourceOffset from the end of the DDS
    // header. rows and dstPitch describe the staging side, sourceRows and rowBytes the file side.
    struct MipLayout {
        uint64_t offset, rowBytes, dstPitch, rows, sourceOffset, sourceRows;
    };
    std::vector<MipLayout> mips(dds.mipCount);
    uint64_t end = 0;
    uint64_t sourceOffset = 0;
    for (uint32_t i = 0; i < dds.mipCount; i++) {
        MipLayout& mip = mips[i];
        const uint64_t mipWidth = std::max(dds.width >> i, 1u);
        const uint64_t mipHeight = std::max(dds.height >> i, 1u);
        const uint64_t mipDepth = dds.type == DDSType::Texture3D ? std::max(dds.depth >> i, 1u) : 1;
        mip.offset = alignUp(end, CopyPlacementAlignment);
        // Blocks per row times bits per block, in whole bytes: 100 texels in 4 by 4 blocks of 64
        // bits give 25 blocks, 200 bytes, and a pitch of 256.
        mip.rowBytes = ceilDivide(ceilDivide(mipWidth, dds.blockWidth) * dds.bitsPerElement, 8);
        mip.dstPitch = alignUp(mip.rowBytes, CopyPitchAlignment);
        mip.rows = ceilDivide(std::max(roundedHeight >> i, 1u), dds.blockHeight);
        end = mip.offset + mip.rows * mip.dstPitch;
        // The file holds every slice of a volume's mip before the next mip; only the first
        // slice is uploaded, and never fewer rows than the file has nor more.
        mip.sourceOffset = sourceOffset;
        // Rounding up the top level can give lower levels more block rows than the file has: with
        // 4 by 4 blocks, height 9 is rounded to 12, so mip 1 has 6 texels or 2 rows, while the
        // file's 4 texels fill only 1.
        mip.sourceRows = std::min(mip.rows, ceilDivide(mipHeight, dds.blockHeight));
        const uint64_t sliceBytes = ceilDivide(mipHeight, dds.blockHeight) * mip.rowBytes;
        sourceOffset += sliceBytes * mipDepth;
    }
    // By now sourceOffset is the number of bytes that the mips take in the file, so a truncated
    // file is refused before any pixel is read from it.
    if (sourceOffset > byteCount - dds.headerSize) return false;

    kiln::RenderTextureDesc desc;
    desc.dimension = dds.type == DDSType::Texture1D   ? kiln::RenderTextureDimension::TEXTURE_1D
                     : dds.type == DDSType::Texture3D ? kiln::RenderTextureDimension::TEXTURE_3D
                                                      : kiln::RenderTextureDimension::TEXTURE_2D;
    desc.width = roundedWidth;
    desc.height = roundedHeight;
    // Only one slice is uploaded, so a volume is created with depth 1 whatever depth the header
    // gives.
    desc.depth = 1;
    desc.mipLevels = dds.mipCount;
    desc.arraySize = 1;
    desc.format = renderFormat;
    texture = device->createTexture(desc);
    if (texture == nullptr) return false;
    format = renderFormatValue;
    width = roundedWidth;
    height = roundedHeight;
    mipCount = dds.mipCount;

    StagingSlice slice;
    if (!staging.allocate(end, CopyPlacementAlignment, slice)) return false;
    memorySize = end;
    uint8_t* mapped = slice.data;
    const uint8_t* pixels = bytes + dds.headerSize;
    for (const MipLayout& mip : mips) {
        // Staging is reused: rows the file does not fill and the padding of each row read as
        // zero, as a fresh buffer would.
        if (mip.sourceRows < mip.rows || mip.rowBytes != mip.dstPitch) std::memset(mapped + mip.offset, 0, mip.rows * mip.dstPitch);
        if (mip.rowBytes % CopyPitchAlignment == 0) {
            std::memcpy(mapped + mip.offset, pixels + mip.sourceOffset, mip.sourceRows * mip.rowBytes);
        } else {
            for (uint64_t row = 0; row < mip.sourceRows; row++) {
                std::memcpy(mapped + mip.offset + row * mip.dstPitch, pixels + mip.sourceOffset + row * mip.rowBytes,
                            mip.rowBytes);
            }
        }
    }

    const kiln::RenderTextureBarrier toCopy{texture.get(), kiln::RenderTextureLayout::COPY_DEST};
    commandList->barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    const uint32_t elementBytes = kiln::RenderFormatSize(renderFormat);
    for (uint32_t i = 0; i < dds.mipCount; i++) {
        const MipLayout& mip = mips[i];
        // Converts the pitch to texels by way of blocks: 256 bytes at 8 bytes a block are 32
        // blocks, or 128 texels for a block width of 4.
        const uint32_t rowWidth = uint32_t(ceilDivide(mip.dstPitch, elementBytes)) * dds.blockWidth;
        commandList->copyTextureRegion(
            kiln::RenderTextureCopyLocation::Subresource(texture.get(), i),
            kiln::RenderTextureCopyLocation::PlacedFootprint(slice.buffer, renderFormat, std::max(roundedWidth >> i, 1u),
                                                             std::max(roundedHeight >> i, 1u), 1, rowWidth,
                                                             slice.offset + mip.offset));
    }
    return true;
}

} // namespace Tessera
