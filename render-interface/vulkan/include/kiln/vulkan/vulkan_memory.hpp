// Device-memory allocator of the Vulkan backend: blocks sub-allocated per memory type,
// pools with a linear mode and block-count limits, dedicated allocations, persistent mapping.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kiln/vulkan/vulkan_functions.hpp"

namespace kiln {

// How the CPU touches an allocation: not at all, by writing it front to back (upload), or by
// reading it back in any order (readback). Host-accessed memory is always host-coherent.
enum class VulkanHostAccess : uint32_t { NONE, SEQUENTIAL_WRITE, RANDOM };

class VulkanMemoryPool;
class VulkanMemoryBlockList;

struct VulkanAllocationRequest {
    VulkanHostAccess hostAccess = VulkanHostAccess::NONE;
    bool preferDeviceLocal = false;
    // Memory that is both device-local and host-visible, or nothing.
    bool requireDeviceLocalHostVisible = false;
    bool dedicated = false;
    VulkanMemoryPool* pool = nullptr;
};

// One allocation: a range of a shared block, or a dedicated VkDeviceMemory of its own.
struct VulkanAllocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t memoryType = 0;
    void* mappedData = nullptr;  // persistent mapping of host-visible memory, else null
    VulkanMemoryBlockList* owner = nullptr;  // null for dedicated allocations
    void* block = nullptr;
};

struct VulkanMemoryPoolDesc {
    uint32_t memoryType = 0;
    bool linear = false;
    uint64_t blockSize = 0;  // 0: the allocator's default
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;  // 0: no limit
};

class VulkanMemoryAllocator {
public:
    VulkanMemoryAllocator(const VulkanDeviceFunctions& functions, VkDevice device,
                          const VkPhysicalDeviceMemoryProperties& memoryProperties, uint64_t bufferImageGranularity,
                          bool bufferDeviceAddress);
    ~VulkanMemoryAllocator();

    // The best memory type among `typeBits` for the request, or VK_ERROR_FEATURE_NOT_PRESENT.
    VkResult findMemoryTypeIndex(uint32_t typeBits, const VulkanAllocationRequest& request, uint32_t* memoryType) const;

    // Buffers and images with their memory bound. `minAlignment` raises the buffer's alignment.
    VkResult createBuffer(const VkBufferCreateInfo& createInfo, const VulkanAllocationRequest& request,
                          uint64_t minAlignment, VkBuffer* buffer, VulkanAllocation** allocation);
    void destroyBuffer(VkBuffer buffer, VulkanAllocation* allocation);
    VkResult createImage(const VkImageCreateInfo& createInfo, const VulkanAllocationRequest& request, VkImage* image,
                         VulkanAllocation** allocation);
    void destroyImage(VkImage image, VulkanAllocation* allocation);

    // Host address of an allocation's first byte; host-invisible memory fails.
    VkResult map(VulkanAllocation* allocation, void** data);
    void unmap(VulkanAllocation* allocation);

    VkResult createPool(const VulkanMemoryPoolDesc& desc, VulkanMemoryPool** pool);
    void destroyPool(VulkanMemoryPool* pool);
    // Blocks a pool holds now (for tests and statistics).
    uint32_t poolBlockCount(const VulkanMemoryPool* pool) const;

    uint64_t defaultBlockSize(uint32_t memoryType) const;
    const VkPhysicalDeviceMemoryProperties& memoryProperties() const { return memoryProperties_; }

    // Used by the block lists.
    VkResult allocateDeviceMemory(uint64_t size, uint32_t memoryType, const void* dedicatedInfo, VkDeviceMemory* memory,
                                  void** mapped);
    void freeDeviceMemory(VkDeviceMemory memory, void* mapped);

private:
    VkResult allocate(const VkMemoryRequirements& requirements, const VulkanAllocationRequest& request,
                      const void* dedicatedInfo, VulkanAllocation** allocation);
    void release(VulkanAllocation* allocation);

    const VulkanDeviceFunctions& vk_;
    VkDevice device_;
    VkPhysicalDeviceMemoryProperties memoryProperties_;
    uint64_t granularity_;
    bool bufferDeviceAddress_;
    std::vector<std::unique_ptr<VulkanMemoryBlockList>> defaultLists_;  // one per memory type
};

} // namespace kiln
