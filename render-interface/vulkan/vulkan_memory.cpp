// Device-memory allocator: memory-type choice, block sub-allocation (free-list or linear),
// pools, dedicated allocations and persistent mapping.
#include "kiln/vulkan/vulkan_memory.hpp"

#include <algorithm>
#include <iterator>
#include <map>

#include "kiln/render_rules.hpp"

namespace kiln {

namespace {

// Cap that defaultBlockSize() puts on one block: 64 << 20 is 67,108,864 bytes, or 64 MiB. A pool
// that names its own block size is not held to it.
constexpr uint64_t largeHeapBlockSize = 64ull << 20;

// One VkDeviceMemory shared by many allocations.
struct MemoryBlock {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // Address of the block's first byte, or null when its memory type is not host-visible.
    // allocateFrom() adds the allocation's offset to it, so sub-allocations share this one
    // mapping.
    void* mapped = nullptr;
    uint64_t size = 0;
    // Allocations handed out and not yet freed. At zero a linear block rewinds, and free() may
    // give the memory back to the device.
    uint32_t liveCount = 0;
    // General mode: free ranges by offset. Linear mode: the end of the last allocation.
    std::map<uint64_t, uint64_t> freeRanges;
    // The next linear allocation starts here, rounded up to its alignment. General mode does not
    // read it.
    uint64_t top = 0;
};

} // namespace

// The blocks of one memory type, for the allocator's default use or for one pool.
class VulkanMemoryBlockList {
public:
    // Takes no device memory yet: blocks come from reserveMinimum() or from the first allocate()
    // that finds no room. A maxBlockCount of 0 means no limit.
    VulkanMemoryBlockList(VulkanMemoryAllocator& allocator, uint32_t memoryType, uint64_t blockSize, bool linear,
                          uint32_t minBlockCount, uint32_t maxBlockCount)
        : allocator_(allocator), memoryType_(memoryType), blockSize_(blockSize), linear_(linear),
          minBlockCount_(minBlockCount), maxBlockCount_(maxBlockCount) {}

    // Frees the blocks even if some still hold live allocations. Each allocation keeps a raw
    // pointer to this list as its owner, so all of them must be released before the list goes.
    ~VulkanMemoryBlockList() {
        for (auto& block : blocks_) {
            allocator_.freeDeviceMemory(block->memory, block->mapped);
        }
    }

    VkResult reserveMinimum() {
        std::lock_guard<std::mutex> lock(mutex_);
        // If a later block fails, the ones already added stay in blocks_ and the destructor frees
        // them.
        while (blocks_.size() < minBlockCount_) {
            if (addBlock() == nullptr) {
                return VK_ERROR_OUT_OF_DEVICE_MEMORY;
            }
        }
        return VK_SUCCESS;
    }

    // First fit over the blocks in creation order, adding one block when none has room. The lock
    // is held throughout, so two threads cannot take the same range or both add the last permitted
    // block.
    VkResult allocate(uint64_t size, uint64_t alignment, VulkanAllocation& allocation) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& block : blocks_) {
            if (allocateFrom(*block, size, alignment, allocation)) {
                return VK_SUCCESS;
            }
        }
        // A new block has exactly blockSize_ bytes, so a larger request could not fit even an
        // empty one; testing first avoids a pointless device allocation. With a limit of 2 and two
        // blocks in use, the request fails here as well.
        if (size > blockSize_ || (maxBlockCount_ != 0 && blocks_.size() >= maxBlockCount_)) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        MemoryBlock* block = addBlock();
        // A fresh block starts at offset 0, which meets any alignment, so a request that passed
        // the size test fits.
        if (block == nullptr || !allocateFrom(*block, size, alignment, allocation)) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        return VK_SUCCESS;
    }

    void free(const VulkanAllocation& allocation) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Looks the block up by address because erase() below needs its iterator. An allocation
        // whose block is not in this list is ignored.
        auto it = std::find_if(blocks_.begin(), blocks_.end(),
                               [&](const std::unique_ptr<MemoryBlock>& block) { return block.get() == allocation.block; });
        if (it == blocks_.end()) {
            return;
        }
        MemoryBlock& block = **it;
        block.liveCount--;
        if (linear_) {
            // Stack use gives the space back at once; anything else once the block is empty.
            if (allocation.offset + allocation.size == block.top) {
                // Alignment padding is not recovered here. With top at 100, an allocation of 50
                // bytes aligned to 64 sits at 128 and moves top to 178; freeing it sets top to
                // 128, and the 28 bytes below return when the block empties.
                block.top = allocation.offset;
            }
            if (block.liveCount == 0) {
                block.top = 0;
            }
        } else {
            giveBack(block, allocation.offset, allocation.size);
        }
        // Keeps the reserved minimum and, even with a minimum of 0, one last block, so a list that
        // keeps going from one allocation to none does not allocate device memory each time.
        if (block.liveCount == 0 && blocks_.size() > minBlockCount_ && blocks_.size() > 1) {
            // The handles are read through a reference into the block, so this has to come before
            // erase() destroys it.
            allocator_.freeDeviceMemory(block.memory, block.mapped);
            blocks_.erase(it);
        }
    }

    uint32_t blockCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return uint32_t(blocks_.size());
    }

    uint32_t memoryType() const { return memoryType_; }

private:
    // Adds one empty block of blockSize_ bytes, or returns null with blocks_ unchanged when the
    // device refuses. The caller must hold mutex_.
    MemoryBlock* addBlock() {
        auto block = std::make_unique<MemoryBlock>();
        if (allocator_.allocateDeviceMemory(blockSize_, memoryType_, nullptr, &block->memory, &block->mapped) != VK_SUCCESS) {
            return nullptr;
        }
        block->size = blockSize_;
        // The whole block begins as a single free range. Linear mode leaves this entry untouched
        // and works from top.
        block->freeRanges[0] = blockSize_;
        blocks_.push_back(std::move(block));
        return blocks_.back().get();
    }

    // Tries to carve size bytes out of one block and fills in the allocation on success. On
    // failure it returns false before changing either the block or the allocation. The caller must
    // hold mutex_.
    bool allocateFrom(MemoryBlock& block, uint64_t size, uint64_t alignment, VulkanAllocation& allocation) {
        uint64_t offset = 0;
        if (linear_) {
            offset = alignUp(block.top, alignment);
            if (offset + size > block.size) {
                return false;
            }
            block.top = offset + size;
        } else {
            // Takes the lowest range that can hold the request after alignment. With a free range
            // of 200 bytes at 100, a request for 100 bytes aligned to 64 gets offset 128, and its
            // end at 228 is within the range's end at 300.
            auto it = block.freeRanges.begin();
            for (; it != block.freeRanges.end(); ++it) {
                offset = alignUp(it->first, alignment);
                if (offset + size <= it->first + it->second) {
                    break;
                }
            }
            if (it == block.freeRanges.end()) {
                return false;
            }
            // Both ends are copied first because erasing the range invalidates the iterator.
            const uint64_t rangeStart = it->first;
            const uint64_t rangeEnd = it->first + it->second;
            block.freeRanges.erase(it);
            // What is left on either side goes back as free ranges. In the example above these are
            // 28 bytes at 100 and 72 bytes at 228, so alignment padding is not lost in general
            // mode.
            if (offset > rangeStart) {
                block.freeRanges[rangeStart] = offset - rangeStart;
            }
            if (offset + size < rangeEnd) {
                block.freeRanges[offset + size] = rangeEnd - (offset + size);
            }
        }
        block.liveCount++;
        allocation.memory = block.memory;
        allocation.offset = offset;
        allocation.size = size;
        allocation.memoryType = memoryType_;
        allocation.mappedData = block.mapped ? static_cast<uint8_t*>(block.mapped) + offset : nullptr;
        // The owner and block pointers are the way back for release(): owner picks the list, and
        // block picks the memory within it.
        allocation.owner = this;
        allocation.block = &block;
        return true;
    }

    // Returns a range to the free map, joining it with free neighbours so that no two stored
    // ranges touch. Freeing 100 bytes at 128 between free ranges of 28 at 100 and 72 at 228 leaves
    // one range of 200 at 100.
    static void giveBack(MemoryBlock& block, uint64_t offset, uint64_t size) {
        auto next = block.freeRanges.lower_bound(offset);
        if (next != block.freeRanges.begin()) {
            auto previous = std::prev(next);
            if (previous->first + previous->second == offset) {
                offset = previous->first;
                size += previous->second;
                // Erasing from a std::map leaves other iterators valid, so next can still be used
                // below.
                block.freeRanges.erase(previous);
            }
        }
        if (next != block.freeRanges.end() && offset + size == next->first) {
            size += next->second;
            block.freeRanges.erase(next);
        }
        block.freeRanges[offset] = size;
    }

    VulkanMemoryAllocator& allocator_;
    uint32_t memoryType_;
    uint64_t blockSize_;
    bool linear_;
    uint32_t minBlockCount_;
    uint32_t maxBlockCount_;
    mutable std::mutex mutex_;
    // Held by pointer so that growing or erasing from the vector does not move a MemoryBlock,
    // whose address live allocations store.
    std::vector<std::unique_ptr<MemoryBlock>> blocks_;
};

// A pool is just a block list of its own. A request that names it is served from that list alone,
// with no fallback to the default lists or to dedicated memory.
class VulkanMemoryPool {
public:
    std::unique_ptr<VulkanMemoryBlockList> blocks;
};

VulkanMemoryAllocator::VulkanMemoryAllocator(const VulkanDeviceFunctions& functions, VkDevice device,
                                             const VkPhysicalDeviceMemoryProperties& memoryProperties,
                                             uint64_t bufferImageGranularity, bool bufferDeviceAddress)
    : vk_(functions), device_(device), memoryProperties_(memoryProperties),
      granularity_(std::max<uint64_t>(bufferImageGranularity, 1)), bufferDeviceAddress_(bufferDeviceAddress) {
    // One general-mode list per memory type, in order, so that defaultLists_ can be indexed by
    // memory type. None of them holds memory until it is first used.
    for (uint32_t i = 0; i < memoryProperties_.memoryTypeCount; i++) {
        defaultLists_.push_back(std::make_unique<VulkanMemoryBlockList>(*this, i, defaultBlockSize(i), false, 0, 0));
    }
}

// Defined here, where VulkanMemoryBlockList is a complete type, because destroying defaultLists_
// runs its destructor. That frees device memory, so the VkDevice must still exist.
VulkanMemoryAllocator::~VulkanMemoryAllocator() = default;

// An eighth of the heap, held between 1 MiB and 64 MiB. A 256 MiB heap gives 32 MiB, an 8 GiB heap
// is cut to 64 MiB, and a 4 MiB heap is raised to 1 MiB.
uint64_t VulkanMemoryAllocator::defaultBlockSize(uint32_t memoryType) const {
    const uint64_t heapSize = memoryProperties_.memoryHeaps[memoryProperties_.memoryTypes[memoryType].heapIndex].size;
    return std::min(largeHeapBlockSize, std::max<uint64_t>(heapSize / 8, 1 << 20));
}

// Picks the best-scoring type among those that typeBits allows and that have all required flags.
// If none qualifies it returns VK_ERROR_FEATURE_NOT_PRESENT and leaves *memoryType alone.
VkResult VulkanMemoryAllocator::findMemoryTypeIndex(uint32_t typeBits, const VulkanAllocationRequest& request,
                                                    uint32_t* memoryType) const {
    VkMemoryPropertyFlags required = 0;
    VkMemoryPropertyFlags preferred = 0;
    VkMemoryPropertyFlags avoided = 0;
    if (request.requireDeviceLocalHostVisible) {
        required |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    }
    switch (request.hostAccess) {
    case VulkanHostAccess::SEQUENTIAL_WRITE:
        // Coherent memory is required for both kinds of host access, so writes through the mapping
        // need no flush or invalidate calls.
        required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        avoided |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        break;
    case VulkanHostAccess::RANDOM:
        required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        break;
    case VulkanHostAccess::NONE:
        avoided |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        break;
    }
    if (request.preferDeviceLocal) {
        preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    }
    int bestScore = -1;
    for (uint32_t i = 0; i < memoryProperties_.memoryTypeCount; i++) {
        if ((typeBits & (1u << i)) == 0) {
            continue;
        }
        const VkMemoryPropertyFlags flags = memoryProperties_.memoryTypes[i].propertyFlags;
        // Protected memory is skipped even when its other flags match, as ordinary resources
        // cannot be bound to it.
        if ((flags & required) != required || (flags & VK_MEMORY_PROPERTY_PROTECTED_BIT) != 0) {
            continue;
        }
        // One preferred flag outweighs the avoided ones. For sequential writes that prefer
        // device-local memory, a device-local coherent type scores 4 + 1 = 5, a plain coherent one
        // 1, and a cached coherent one 0. Ties keep the lower index.
        const int score = 4 * __builtin_popcount(flags & preferred) + __builtin_popcount(~flags & avoided);
        if (score > bestScore) {
            bestScore = score;
            *memoryType = i;
        }
    }
    return bestScore < 0 ? VK_ERROR_FEATURE_NOT_PRESENT : VK_SUCCESS;
}

// Allocates one VkDeviceMemory and, for a host-visible type, maps all of it at once. Block lists
// and dedicated allocations both come through here, and freeDeviceMemory() is the counterpart.
VkResult VulkanMemoryAllocator::allocateDeviceMemory(uint64_t size, uint32_t memoryType, const void* dedicatedInfo,
                                                     VkDeviceMemory* memory, void** mapped) {
    VkMemoryAllocateFlagsInfo flagsInfo = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flagsInfo.pNext = dedicatedInfo;
    flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo allocateInfo = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The dedicated info, which may be null, hangs behind the flags struct when device addresses
    // are on; otherwise it is the whole chain. Memory behind a buffer whose address is taken must
    // carry that flag.
    allocateInfo.pNext = bufferDeviceAddress_ ? &flagsInfo : dedicatedInfo;
    allocateInfo.allocationSize = size;
    allocateInfo.memoryTypeIndex = memoryType;
    VkResult result = vk_.vkAllocateMemory(device_, &allocateInfo, nullptr, memory);
    if (result != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
        return result;
    }
    *mapped = nullptr;
    if (memoryProperties_.memoryTypes[memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
        result = vk_.vkMapMemory(device_, *memory, 0, VK_WHOLE_SIZE, 0, mapped);
        if (result != VK_SUCCESS) {
            // A failed mapping undoes the allocation, so the caller has nothing to free on any
            // error.
            vk_.vkFreeMemory(device_, *memory, nullptr);
            *memory = VK_NULL_HANDLE;
            return result;
        }
    }
    return VK_SUCCESS;
}

void VulkanMemoryAllocator::freeDeviceMemory(VkDeviceMemory memory, void* mapped) {
    if (memory == VK_NULL_HANDLE) {
        return;
    }
    if (mapped != nullptr) {
        vk_.vkUnmapMemory(device_, memory);
    }
    vk_.vkFreeMemory(device_, memory, nullptr);
}

// Serves a request from its pool, from the default list of the best memory type, or from a
// dedicated allocation. On success the caller owns the VulkanAllocation and gives it back through
// release(); on failure *allocation is not written.
VkResult VulkanMemoryAllocator::allocate(const VkMemoryRequirements& requirements, const VulkanAllocationRequest& request,
                                         const void* dedicatedInfo, VulkanAllocation** allocation) {
    auto result = std::make_unique<VulkanAllocation>();
    // Starting each allocation on a granularity boundary keeps buffers and images out of a shared
    // granularity page, so one block can hold both. Both values are powers of two, so the larger
    // satisfies the smaller.
    const uint64_t alignment = std::max<uint64_t>(requirements.alignment, granularity_);
    if (request.pool != nullptr) {
        VulkanMemoryBlockList& list = *request.pool->blocks;
        // A pool has one fixed memory type, so a resource that cannot live in it is refused.
        if ((requirements.memoryTypeBits & (1u << list.memoryType())) == 0) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
        const VkResult status = list.allocate(requirements.size, alignment, *result);
        if (status != VK_SUCCESS) {
            return status;
        }
        *allocation = result.release();
        return VK_SUCCESS;
    }
    uint32_t memoryType = 0;
    VkResult status = findMemoryTypeIndex(requirements.memoryTypeBits, request, &memoryType);
    if (status != VK_SUCCESS) {
        return status;
    }
    // Large resources skip the blocks: with 64 MiB blocks, anything above 32 MiB gets its own
    // memory.
    const bool dedicated = request.dedicated || requirements.size > defaultBlockSize(memoryType) / 2;
    if (!dedicated) {
        status = defaultLists_[memoryType]->allocate(requirements.size, alignment, *result);
        if (status == VK_SUCCESS) {
            *allocation = result.release();
            return VK_SUCCESS;
        }
    }
    // Reached for dedicated requests and also when the block list could not serve the request,
    // since a smaller direct allocation may succeed where a whole new block did not.
    status = allocateDeviceMemory(requirements.size, memoryType, dedicatedInfo, &result->memory, &result->mappedData);
    if (status != VK_SUCCESS) {
        return status;
    }
    // Owner is not set on this path, and release() takes a null owner to mean memory of its own.
    result->size = requirements.size;
    result->memoryType = memoryType;
    *allocation = result.release();
    return VK_SUCCESS;
}

void VulkanMemoryAllocator::release(VulkanAllocation* allocation) {
    if (allocation == nullptr) {
        return;
    }
    if (allocation->owner != nullptr) {
        allocation->owner->free(*allocation);
    } else {
        freeDeviceMemory(allocation->memory, allocation->mappedData);
    }
    delete allocation;
}

// Creates the buffer, finds memory for it and binds the two. If any step fails, everything is
// undone and both outputs are null.
VkResult VulkanMemoryAllocator::createBuffer(const VkBufferCreateInfo& createInfo, const VulkanAllocationRequest& request,
                                             uint64_t minAlignment, VkBuffer* buffer, VulkanAllocation** allocation) {
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vk_.vkCreateBuffer(device_, &createInfo, nullptr, buffer);
    if (result != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return result;
    }
    VkMemoryRequirements requirements;
    vk_.vkGetBufferMemoryRequirements(device_, *buffer, &requirements);
    // Raises the alignment for callers that need more than the driver asks for; a minAlignment of
    // 0 changes nothing.
    requirements.alignment = std::max(requirements.alignment, minAlignment);
    VkMemoryDedicatedAllocateInfo dedicatedInfo = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    dedicatedInfo.buffer = *buffer;
    result = allocate(requirements, request, &dedicatedInfo, allocation);
    if (result == VK_SUCCESS) {
        result = vk_.vkBindBufferMemory(device_, *buffer, (*allocation)->memory, (*allocation)->offset);
    }
    if (result != VK_SUCCESS) {
        // The allocation is still null if allocate() was the step that failed, which release()
        // accepts.
        release(*allocation);
        *allocation = nullptr;
        vk_.vkDestroyBuffer(device_, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
    }
    return result;
}

// Either argument may be null. The GPU must have finished with the buffer, as nothing here waits.
void VulkanMemoryAllocator::destroyBuffer(VkBuffer buffer, VulkanAllocation* allocation) {
    if (buffer != VK_NULL_HANDLE) {
        vk_.vkDestroyBuffer(device_, buffer, nullptr);
    }
    release(allocation);
}

// Same steps and cleanup as createBuffer(), with the driver's alignment used as it is.
VkResult VulkanMemoryAllocator::createImage(const VkImageCreateInfo& createInfo, const VulkanAllocationRequest& request,
                                            VkImage* image, VulkanAllocation** allocation) {
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vk_.vkCreateImage(device_, &createInfo, nullptr, image);
    if (result != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return result;
    }
    VkMemoryRequirements requirements;
    vk_.vkGetImageMemoryRequirements(device_, *image, &requirements);
    VkMemoryDedicatedAllocateInfo dedicatedInfo = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    dedicatedInfo.image = *image;
    result = allocate(requirements, request, &dedicatedInfo, allocation);
    if (result == VK_SUCCESS) {
        result = vk_.vkBindImageMemory(device_, *image, (*allocation)->memory, (*allocation)->offset);
    }
    if (result != VK_SUCCESS) {
        release(*allocation);
        *allocation = nullptr;
        vk_.vkDestroyImage(device_, *image, nullptr);
        *image = VK_NULL_HANDLE;
    }
    return result;
}

void VulkanMemoryAllocator::destroyImage(VkImage image, VulkanAllocation* allocation) {
    if (image != VK_NULL_HANDLE) {
        vk_.vkDestroyImage(device_, image, nullptr);
    }
    release(allocation);
}

// Hands out the address recorded when the memory was allocated, already adjusted for the offset
// within the block. Memory that is not host-visible has none, so the call fails with *data null.
VkResult VulkanMemoryAllocator::map(VulkanAllocation* allocation, void** data) {
    if (allocation == nullptr || allocation->mappedData == nullptr) {
        *data = nullptr;
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    *data = allocation->mappedData;
    return VK_SUCCESS;
}

void VulkanMemoryAllocator::unmap(VulkanAllocation*) {
    // Host-visible memory stays mapped for its whole life, so there is nothing to undo.
}

// A blockSize of 0 takes the default for the memory type. The minimum blocks are allocated here,
// so a shortage shows up at creation; on failure *pool stays null and the blocks already made are
// freed.
VkResult VulkanMemoryAllocator::createPool(const VulkanMemoryPoolDesc& desc, VulkanMemoryPool** pool) {
    *pool = nullptr;
    if (desc.memoryType >= memoryProperties_.memoryTypeCount) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    auto result = std::make_unique<VulkanMemoryPool>();
    const uint64_t blockSize = desc.blockSize != 0 ? desc.blockSize : defaultBlockSize(desc.memoryType);
    result->blocks = std::make_unique<VulkanMemoryBlockList>(*this, desc.memoryType, blockSize, desc.linear,
                                                             desc.minBlockCount, desc.maxBlockCount);
    const VkResult status = result->blocks->reserveMinimum();
    if (status != VK_SUCCESS) {
        return status;
    }
    *pool = result.release();
    return VK_SUCCESS;
}

// Allocations from the pool must be released first, since each points to the block list deleted
// here. A null pool is fine.
void VulkanMemoryAllocator::destroyPool(VulkanMemoryPool* pool) { delete pool; }

uint32_t VulkanMemoryAllocator::poolBlockCount(const VulkanMemoryPool* pool) const {
    return pool != nullptr ? pool->blocks->blockCount() : 0;
}

} // namespace kiln
