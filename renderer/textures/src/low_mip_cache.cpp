// The low-mip cache file: GPU-ready small versions of a pack's images, uploaded straight from
// one staging copy of the whole file.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "textures/dds.hpp"
#include "textures/texture_cache.hpp"

namespace Tessera {

namespace {

constexpr uint32_t LowMipMagic = 0x434D4F4C;  // "LOMC"
constexpr uint32_t LowMipLatestVersion = 3;
constexpr uint64_t MipAlignment = 512;

uint32_t readWord(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

struct PendingCopy {
    kiln::RenderTexture* texture;
    uint32_t mip;
    kiln::RenderFormat format;
    uint32_t width, height, rowWidth;
    uint64_t offset;
};

} // namespace

bool TextureCache::loadLowMipCache(kiln::RenderDevice* device, kiln::RenderCommandList* commandList, const uint8_t* bytes,
                                   uint64_t size, std::unique_ptr<kiln::RenderBuffer>& uploadBuffer,
                                   std::unordered_map<std::string, LowMipTexture>& lowMipMap, uint64_t& memoryTotal) {
    if (bytes == nullptr || size == 0) return false;
    kiln::RenderBufferDesc bufferDesc;
    bufferDesc.size = size;
    bufferDesc.heapType = kiln::RenderHeapType::UPLOAD;
    uploadBuffer = device->createBuffer(bufferDesc);
    if (uploadBuffer == nullptr) return false;
    void* mapped = uploadBuffer->map();
    if (mapped == nullptr) return false;
    std::memcpy(mapped, bytes, size);
    uploadBuffer->unmap();

    // A device that reports no limit gets the one every desktop GPU has.
    const uint64_t reported = device->getCapabilities().maxTextureSize;
    const uint64_t maxSize = reported == 0 ? 16384 : reported;
    struct CreatedEntry {
        std::string path;
        std::unique_ptr<Texture> texture;
        size_t firstCopy;  // its barriers and copies, one of each per mip
    };
    std::vector<CreatedEntry> created;
    std::vector<kiln::RenderTextureBarrier> barriers;
    std::vector<PendingCopy> copies;
    uint64_t offset = 0;
    bool valid = true;
    while (offset < size) {
        // Every part of an entry is checked against the end of the file before it is read; an
        // entry that does not fit fails the file like a bad magic.
        if (size - offset < sizeof(uint32_t) * 7) {
            valid = false;
            break;
        }
        const uint8_t* h = bytes + offset;
        LowMipCacheHeader header{readWord(h), readWord(h + 4), readWord(h + 8), readWord(h + 12),
                                 readWord(h + 16), readWord(h + 20), readWord(h + 24)};
        if (header.magic != LowMipMagic || header.version > LowMipLatestVersion || header.mipCount == 0 ||
            header.mipCount > 32 || header.width == 0 || header.height == 0) {
            valid = false;
            break;
        }
        offset += 28;
        const uint64_t arraysSize = uint64_t(header.mipCount) * 8;
        if (size - offset < arraysSize || size - offset - arraysSize < header.pathLength) {
            valid = false;
            break;
        }
        std::vector<uint32_t> mipSizes(header.mipCount), rowPitches(header.mipCount);
        for (uint32_t i = 0; i < header.mipCount; i++) {
            mipSizes[i] = readWord(bytes + offset + 4 * i);
            rowPitches[i] = readWord(bytes + offset + 4 * (header.mipCount + i));
        }
        offset += arraysSize;
        std::string path(reinterpret_cast<const char*>(bytes + offset), header.pathLength);
        std::replace(path.begin(), path.end(), '\\', '/');
        offset += header.pathLength;

        // Where each mip's data lies, all inside the file.
        std::vector<uint64_t> mipOffsets(header.mipCount);
        for (uint32_t i = 0; i < header.mipCount && valid; i++) {
            const uint64_t start = alignUp(offset, MipAlignment);
            if (start > size || size - start < mipSizes[i]) valid = false;
            mipOffsets[i] = start;
            offset = start + mipSizes[i];
        }
        if (!valid) break;

        const uint32_t renderFormatValue = renderFormatFromDXGI(header.format);
        // An entry already given by a pack later in the list, or in a format the device cannot
        // hold, is skipped whole; the walk goes on behind it.
        if (lowMipMap.count(path) != 0 || renderFormatValue == 0) continue;
        const auto renderFormat = kiln::RenderFormat(renderFormatValue);
        const bool blockCompressed = kiln::RenderFormatIsBlockCompressed(renderFormat);
        const uint32_t block = blockCompressed ? 4 : 1;
        const uint32_t elementBytes = kiln::RenderFormatSize(renderFormat);
        uint32_t levels = 1;
        for (uint32_t s = std::max(header.width, header.height); s > 1; s >>= 1) levels++;
        if (header.width > maxSize || header.height > maxSize || header.mipCount > levels) {
            valid = false;
            break;
        }
        // Each mip's rows must fit its data and be wide enough for its texels.
        for (uint32_t i = 0; i < header.mipCount && valid; i++) {
            const uint64_t mipWidth = std::max(header.width >> i, 1u), mipHeight = std::max(header.height >> i, 1u);
            const uint64_t rows = (mipHeight + block - 1) / block;
            const uint64_t neededRowBytes = (mipWidth + block - 1) / block * elementBytes;
            if (rowPitches[i] < neededRowBytes || rows * rowPitches[i] > mipSizes[i] || rowPitches[i] % elementBytes != 0) {
                valid = false;
            }
        }
        if (!valid) break;

        kiln::RenderTextureDesc desc;
        desc.dimension = kiln::RenderTextureDimension::TEXTURE_2D;
        desc.width = header.width;
        desc.height = header.height;
        desc.depth = 1;
        desc.mipLevels = header.mipCount;
        desc.arraySize = 1;
        desc.format = renderFormat;
        auto texture = std::make_unique<Texture>();
        texture->texture = device->createTexture(desc);
        if (texture->texture == nullptr) {
            valid = false;
            break;
        }
        texture->format = renderFormatValue;
        texture->width = header.width;
        texture->height = header.height;
        texture->mipCount = header.mipCount;
        const size_t firstCopy = copies.size();
        for (uint32_t i = 0; i < header.mipCount; i++) {
            barriers.push_back({texture->texture.get(), kiln::RenderTextureLayout::COPY_DEST});
            const uint32_t rowWidth = (rowPitches[i] + elementBytes - 1) / elementBytes * block;
            copies.push_back({texture->texture.get(), i, renderFormat, std::max(header.width >> i, 1u),
                              std::max(header.height >> i, 1u), rowWidth, mipOffsets[i]});
            texture->memorySize += mipSizes[i];
        }
        created.push_back({std::move(path), std::move(texture), firstCopy});
    }
    if (!valid) return false;  // the created textures go with `created`

    if (!created.empty()) {
        // A path repeated inside one file keeps its last entry; the earlier textures are
        // released here, before any command that would write them is recorded.
        std::unordered_map<std::string, Texture*> lastOfPath;
        for (CreatedEntry& entry : created) lastOfPath[entry.path] = entry.texture.get();
        std::vector<kiln::RenderTextureBarrier> keptBarriers;
        std::vector<PendingCopy> keptCopies;
        for (CreatedEntry& entry : created) {
            if (lastOfPath[entry.path] != entry.texture.get()) continue;
            for (uint32_t i = 0; i < entry.texture->mipCount; i++) {
                keptBarriers.push_back(barriers[entry.firstCopy + i]);
                keptCopies.push_back(copies[entry.firstCopy + i]);
            }
            memoryTotal += entry.texture->memorySize;
            lowMipMap[entry.path] = {entry.texture.release(), false};
        }
        commandList->barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, keptBarriers.data(), uint32_t(keptBarriers.size()));
        for (const PendingCopy& copy : keptCopies) {
            commandList->copyTextureRegion(kiln::RenderTextureCopyLocation::Subresource(copy.texture, copy.mip),
                                           kiln::RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), copy.format,
                                                                                            copy.width, copy.height, 1,
                                                                                            copy.rowWidth, copy.offset));
        }
    }
    return true;
}

} // namespace Tessera
