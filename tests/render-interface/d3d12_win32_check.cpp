// Self-contained check of the Direct3D 12 backend, run under wine. Without a Direct3D 12 device
// it checks the backend's own text conversions and that the interface refuses cleanly; with one
// it exercises the device.
#include "kiln/d3d12/d3d12_backend.hpp"

#include <cstdio>

// Runs a sequence of checks in main and turns the number of failed ones into the exit code. CHECK
// reports a failed condition and lets the run go on, so one run can report several failures
// through the shared counter. The text conversions come first because they need no graphics
// device; then the interface is created, then a device, and checkDevice runs only if both exist.
// If the factory or the device cannot be created, the program prints that the device part is left
// out and still returns 1 when an earlier check failed.
static int failures = 0;
// The do/while (0) wrapper makes the macro one statement, so it can stand before an else or in an
// unbraced if. CHECK does not return, which is why a pointer is tested again with if before it is
// dereferenced.
#define CHECK(condition)                                                                \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__); \
            ++failures;                                                                 \
        }                                                                               \
    } while (0)

static void checkDevice(kiln::RenderDevice& device) {
    using namespace kiln;
    CHECK(device.getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & 1);

    RenderBufferDesc constantDesc;
    constantDesc.size = 100;
    constantDesc.heapType = RenderHeapType::UPLOAD;
    constantDesc.flags = RenderBufferFlag::CONSTANT;
    auto constant = device.createBuffer(constantDesc);
    CHECK(constant != nullptr);
    if (constant != nullptr) {
        auto* native = static_cast<D3D12Buffer*>(constant.get());
        // A constant buffer is rounded up to 256 bytes, the alignment Direct3D 12 asks of constant
        // buffer views, so a request for 100 gives a resource of width 256.
        CHECK(kiln::resourceDesc(native->d3d).Width == 256);
        CHECK(native->resourceStates == D3D12StateValue::GENERIC_READ_BITS);
        void* data = constant->map();
        CHECK(data != nullptr);
        constant->unmap();
        CHECK(constant->getDeviceAddress() != 0);
    }

    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    poolDesc.maxBlockCount = 1;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    auto pool = device.createPool(poolDesc);
    CHECK(pool != nullptr);
    if (pool != nullptr) {
        RenderBufferDesc placedDesc;
        placedDesc.size = 4096;
        placedDesc.heapType = RenderHeapType::DEFAULT;
        // With one block allowed, both 4096-byte buffers have to share it; the 256 MiB request
        // below cannot fit and has to come back as null instead of opening a second block.
        auto first = pool->createBuffer(placedDesc);
        auto second = pool->createBuffer(placedDesc);
        CHECK(first != nullptr && second != nullptr);
        placedDesc.size = 256ull << 20;  // larger than the one block the pool may have
        CHECK(pool->createBuffer(placedDesc) == nullptr);
    }

    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 1, 2, nullptr},
    };
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 3;
    auto set = device.createDescriptorSet(setDesc);
    auto sampler = device.createSampler(RenderSamplerDesc());
    CHECK(set != nullptr && sampler != nullptr);
    if (set != nullptr && sampler != nullptr) {
        auto* nativeSet = static_cast<D3D12DescriptorSet*>(set.get());
        // Direct3D 12 keeps samplers in a heap of their own, so the three ranges split into two
        // view descriptors (constant buffer and texture) and one sampler.
        CHECK(nativeSet->viewAllocation.count == 2 && nativeSet->samplerAllocation.count == 1);
        set->setBuffer(0, constant.get(), 100);
        set->setTexture(1, nullptr, RenderTextureLayout::SHADER_READ);
        set->setSampler(2, sampler.get());
    }

    auto queue = device.createCommandQueue(RenderCommandListType::DIRECT);
    auto fence = device.createCommandFence();
    CHECK(queue != nullptr && fence != nullptr);
    if (queue != nullptr && fence != nullptr) {
        auto* nativeFence = static_cast<D3D12CommandFence*>(fence.get());
        auto list = queue->createCommandList();
        CHECK(list != nullptr);
        if (list != nullptr) {
            list->begin();
            if (constant != nullptr) {
                // An upload buffer stays in the state it was made in: its heap allows no transition.
                const RenderBufferBarrier barrier{constant.get(), RenderBufferAccess::READ};
                list->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
                CHECK(static_cast<D3D12Buffer*>(constant.get())->resourceStates == D3D12StateValue::GENERIC_READ_BITS);
            }
            list->end();
        }
        const RenderCommandList* lists[] = {list.get()};
        // The fence is signalled even if no list was created, as the count then is 0; waiting
        // first makes the exact value 1 readable below.
        queue->executeCommandLists(lists, list != nullptr ? 1 : 0, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
        CHECK(nativeFence->d3d->GetCompletedValue() == 1);
        // A submission without lists still advances the fence by one, here from 1 to 2.
        queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
        CHECK(nativeFence->d3d->GetCompletedValue() == 2);
    }
}

// Adapter, export and object names pass through these conversions.
static void checkTextConversions() {
    const std::string name = "Radeon\xE2\x84\xA2 RX \xC3\xA9\xF0\x9F\x8E\xAE";  // a trademark sign, an accent, an emoji
    const std::wstring wide = kiln::Utf8ToUtf16(name);
    // Counted in 16-bit units: 6 for Radeon, 1 for the sign, 4 for the spaces and RX, 1 for the
    // accented letter and 2 for the emoji.
    CHECK(wide.size() == 14);  // the emoji takes a surrogate pair
    CHECK(wide[6] == 0x2122 && wide[11] == 0xE9 && wide[12] == 0xD83C);
    CHECK(kiln::Utf16ToUtf8(wide) == name);
    CHECK(kiln::Utf8ToUtf16(std::string()).empty());
    CHECK(kiln::Utf16ToUtf8(std::wstring()).empty());
    CHECK(kiln::Utf8ToUtf16("gen") == L"gen");
    // Ill-formed text from a driver or a caller never throws: it becomes replacement characters.
    const std::wstring truncated = kiln::Utf8ToUtf16("ab\xC3");
    // 0xC3 opens a two-byte sequence that ends there, so one 0xFFFD stands in its place after a
    // and b.
    CHECK(truncated.size() == 3 && truncated[2] == 0xFFFD);
}

int main() {
    checkTextConversions();
    auto renderInterface = kiln::CreateD3D12Interface();
    if (renderInterface == nullptr) {
        std::printf("No DXGI factory could be created: Direct3D 12 is not available here.\n");
        if (failures != 0) {
            std::fprintf(stderr, "%d check(s) failed\n", failures);
            return 1;
        }
        return 0;
    }
    CHECK(renderInterface->getCapabilities().shaderFormat == kiln::RenderShaderFormat::DXIL);
    auto device = renderInterface->createDevice();
    if (device == nullptr) {
        std::printf("No Direct3D 12 device could be created (%zu adapters listed): device checks skipped.\n",
                    renderInterface->getDeviceNames().size());
    } else {
        std::printf("Direct3D 12 device: %s\n", device->getDescription().name.c_str());
        checkDevice(*device);
    }
    if (failures != 0) {
        std::fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    std::printf("d3d12 checks passed\n");
    return 0;
}
