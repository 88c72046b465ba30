// Direct3D 12 samplers, descriptor sets (written straight into the shader-visible heaps), root
// signatures and compute pipelines.
#include "kiln/d3d12/d3d12_backend.hpp"

#include <cstdio>

#include "platform/thread.hpp"


namespace kiln {

// Translates the portable description into a native D3D12_SAMPLER_DESC once, so that setSampler
// and the pipeline layout constructor can both read the finished values later. No D3D12 object is
// created here. The border colour enum and the shader visibility are also kept as given, because
// static samplers need them and samplerDesc has no field for either.
D3D12Sampler::D3D12Sampler(D3D12Device* owner, const RenderSamplerDesc& desc)
    : device(owner), borderColor(desc.borderColor), shaderVisibility(desc.shaderVisibility) {
    const D3D12SamplerValues values = d3d12SamplerValues(desc);
    samplerDesc.Filter = D3D12_FILTER(values.filter);
    samplerDesc.AddressU = D3D12_TEXTURE_ADDRESS_MODE(values.addressU);
    samplerDesc.AddressV = D3D12_TEXTURE_ADDRESS_MODE(values.addressV);
    samplerDesc.AddressW = D3D12_TEXTURE_ADDRESS_MODE(values.addressW);
    samplerDesc.MipLODBias = desc.mipLODBias;
    samplerDesc.MaxAnisotropy = values.maxAnisotropy;
    samplerDesc.ComparisonFunc = D3D12_COMPARISON_FUNC(values.comparisonFunc);
    for (int i = 0; i < 4; ++i) {
        samplerDesc.BorderColor[i] = values.borderColor[i];
    }
    samplerDesc.MinLOD = desc.minLOD;
    samplerDesc.MaxLOD = desc.maxLOD;
}

// Builds the layout first, since its counts decide how much to reserve, then takes one contiguous
// block from the view heap and one from the sampler heap. A kind with a count of zero touches no
// heap. Each allocation is recorded only after it succeeds, so the setters and the destructor can
// use the recorded count to tell what the set really owns. If the view block can't be had, the
// sampler block isn't tried.
D3D12DescriptorSet::D3D12DescriptorSet(D3D12Device* owner, const RenderDescriptorSetDesc& desc) : device(owner) {
    layout.build(desc);
    if (layout.viewCount > 0) {
        const uint32_t offset = device->viewHeapAllocator->allocate(layout.viewCount);
        if (offset == D3D12DescriptorHeapAllocator::INVALID_OFFSET) {
            std::fprintf(stderr, "Allocator was unable to find free space for the set.");
            return;
        }
        viewAllocation = {offset, layout.viewCount};
    }
    if (layout.samplerCount > 0) {
        const uint32_t offset = device->samplerHeapAllocator->allocate(layout.samplerCount);
        if (offset == D3D12DescriptorHeapAllocator::INVALID_OFFSET) {
            std::fprintf(stderr, "Allocator was unable to find free space for the set.");
            return;
        }
        samplerAllocation = {offset, layout.samplerCount};
    }
}

// Returns each block with the same offset and count that were recorded at allocation. The blocks
// are tested separately because a set may own only one of them. The device must still be alive at
// this point, as its allocators are reached through the stored pointer.
D3D12DescriptorSet::~D3D12DescriptorSet() {
    if (viewAllocation.count > 0) {
        device->viewHeapAllocator->free(viewAllocation.offset, viewAllocation.count);
    }
    if (samplerAllocation.count > 0) {
        device->samplerHeapAllocator->free(samplerAllocation.offset, samplerAllocation.count);
    }
}

// Turns a descriptor index of the set into a CPU handle in the view heap. The layout gives a slot
// relative to the set's own block, and the block offset is added to it: with a block at 40, slot 3
// becomes heap position 43. On false the handle is left unwritten, so callers must return without
// using it.
bool D3D12DescriptorSet::viewHandle(uint32_t descriptorIndex, D3D12_CPU_DESCRIPTOR_HANDLE& handle) const {
    const uint32_t slot = layout.heapIndexOf(descriptorIndex);
    // A set whose allocation failed, or an index past its range, must not write into other sets.
    if (slot >= viewAllocation.count) {
        return false;
    }
    handle = device->viewHeapAllocator->getCPUHandleAt(viewAllocation.offset + slot);
    return true;
}

// Writes a view of the buffer straight into the heap slot, with the kind of view picked by the
// type the layout declares for this index and not by the arguments. A null buffer, an index
// without a slot, or a missing format or stride leaves the existing descriptor as it was.
void D3D12DescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                   const RenderBufferStructuredView* structuredView,
                                   const RenderBufferFormattedView* formattedView) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    if (buffer == nullptr || !viewHandle(descriptorIndex, handle)) {
        return;
    }
    const auto* native = static_cast<const D3D12Buffer*>(buffer);
    // A bufferSize of zero means the whole buffer. The element counts below are all derived from
    // this value.
    const uint64_t size = bufferSize != 0 ? bufferSize : native->desc.size;
    const auto* formatted = static_cast<const D3D12BufferFormattedView*>(formattedView);
    // Both descriptions are prepared before the switch so that each case fills in only what
    // differs. Fields left at zero keep their meaning: a view starts at element 0 unless a case
    // sets FirstElement.
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    // The mapping has to be set explicitly, because a zeroed field isn't the identity swizzle.
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
    uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    const RenderDescriptorRangeType type = layout.typeOf(descriptorIndex);
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: {
        D3D12_CONSTANT_BUFFER_VIEW_DESC cbv = {};
        cbv.BufferLocation = native->d3d->GetGPUVirtualAddress();
        // D3D12 requires constant buffer view sizes to be multiples of 256, so the size is rounded
        // up: 100 becomes 256, 256 stays 256 and 257 becomes 512. The sum is done in 64 bits and
        // narrowed afterwards.
        cbv.SizeInBytes = UINT((size + 255) & ~uint64_t(255));
        device->d3d->CreateConstantBufferView(&cbv, handle);
        return;
    }
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: {
        // Without a view there is no format to use, and a format whose size is reported as zero
        // would make the division below divide by zero.
        if (formatted == nullptr || RenderFormatSize(formatted->format) == 0) {
            return;
        }
        const DXGI_FORMAT format = DXGI_FORMAT(toDXGI(formatted->format));
        // The division rounds down, so a partial element at the end isn't exposed: 100 bytes of a
        // 16-byte format give 6 elements.
        const UINT elements = UINT(size / RenderFormatSize(formatted->format));
        if (type == RenderDescriptorRangeType::FORMATTED_BUFFER) {
            srv.Format = format;
            srv.Buffer.NumElements = elements;
            device->d3d->CreateShaderResourceView(native->d3d, &srv, handle);
        } else {
            uav.Format = format;
            uav.Buffer.NumElements = elements;
            // The null second argument means that the view has no counter resource. The other
            // unordered access views in this class are created the same way.
            device->d3d->CreateUnorderedAccessView(native->d3d, nullptr, &uav, handle);
        }
        return;
    }
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER: {
        // The stride is the divisor for the element count and must not be zero. Format stays at
        // its zero value, DXGI_FORMAT_UNKNOWN, which D3D12 demands for structured buffer views.
        if (structuredView == nullptr || structuredView->structureByteStride == 0) {
            return;
        }
        const UINT elements = UINT(size / structuredView->structureByteStride);
        if (type == RenderDescriptorRangeType::STRUCTURED_BUFFER) {
            srv.Buffer.FirstElement = structuredView->firstElement;
            srv.Buffer.StructureByteStride = structuredView->structureByteStride;
            srv.Buffer.NumElements = elements;
            device->d3d->CreateShaderResourceView(native->d3d, &srv, handle);
        } else {
            uav.Buffer.FirstElement = structuredView->firstElement;
            uav.Buffer.StructureByteStride = structuredView->structureByteStride;
            uav.Buffer.NumElements = elements;
            device->d3d->CreateUnorderedAccessView(native->d3d, nullptr, &uav, handle);
        }
        return;
    }
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
        // Raw views need the typeless 32-bit format together with the RAW flag, and they count
        // 4-byte words and not bytes: a 256-byte buffer gives 64 elements.
        srv.Format = DXGI_FORMAT_R32_TYPELESS;
        srv.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
        srv.Buffer.NumElements = UINT(size / 4);
        device->d3d->CreateShaderResourceView(native->d3d, &srv, handle);
        return;
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        uav.Format = DXGI_FORMAT_R32_TYPELESS;
        uav.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
        uav.Buffer.NumElements = UINT(size / 4);
        device->d3d->CreateUnorderedAccessView(native->d3d, nullptr, &uav, handle);
        return;
    // Texture, sampler and other entries aren't buffers, so a call with such an index changes
    // nothing. This also stops a sampler index, which counts slots in the other heap, from being
    // used with the view handle obtained above.
    default: return;
    }
}

// Writes a shader resource view or an unordered access view, depending on the type the layout
// declares for the index; other types are ignored. The texture layout argument is unnamed because
// a D3D12 descriptor doesn't record the state of its resource.
void D3D12DescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout,
                                    const RenderTextureView* textureView) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    if (!viewHandle(descriptorIndex, handle)) {
        return;
    }
    const RenderDescriptorRangeType type = layout.typeOf(descriptorIndex);
    const auto* native = static_cast<const D3D12Texture*>(texture);
    const auto* view = static_cast<const D3D12TextureView*>(textureView);
    if (type == RenderDescriptorRangeType::TEXTURE) {
        // A null texture writes a null descriptor, which replaces whatever the slot held before
        // and reads as zero in shaders. With no resource to take them from, D3D12 needs a format
        // and a dimension spelled out here.
        if (native == nullptr) {
            D3D12_SHADER_RESOURCE_VIEW_DESC nullView = {};
            nullView.Format = DXGI_FORMAT_R32_FLOAT;
            nullView.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
            nullView.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
            device->d3d->CreateShaderResourceView(nullptr, &nullView, handle);
            return;
        }
        if (view == nullptr) {
            // With a null description D3D12 derives the view from the resource itself, using its
            // own format and covering all its mips and slices.
            device->d3d->CreateShaderResourceView(native->d3d, nullptr, handle);
            return;
        }
        D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
        srv.Format = view->format;
        srv.Shader4ComponentMapping = view->shader4ComponentMapping;
        // An array size of 0 or 1 selects the plain dimension, and 2 or more the array form. The
        // dimension must match the one the shader declares.
        const bool array = view->arraySize >= 2;
        const bool multisampled = native->desc.multisampling.sampleCount >= 2;
        switch (view->dimension) {
        case RenderTextureViewDimension::TEXTURE_1D:
            if (array) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1DARRAY;
                srv.Texture1DArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize, 0.0f};
            } else {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1D;
                srv.Texture1D = {view->mipSlice, view->mipLevels, 0.0f};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_2D:
            // Multisampled textures have a single mip level, so their views carry no mip fields.
            // The non-array form has nothing to fill in beyond the dimension.
            if (multisampled) {
                if (array) {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY;
                    srv.Texture2DMSArray = {view->arrayIndex, view->arraySize};
                } else {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
                }
            } else if (array) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
                srv.Texture2DArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize, 0, 0.0f};
            } else {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
                srv.Texture2D = {view->mipSlice, view->mipLevels, 0, 0.0f};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_3D:
            srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
            srv.Texture3D = {view->mipSlice, view->mipLevels, 0.0f};
            break;
        case RenderTextureViewDimension::TEXTURE_CUBE:
            // The view's array size counts faces, while D3D12 counts whole cubes. Six faces or
            // fewer make a plain cube; 12 faces make a cube array with 12 / 6 = 2 cubes.
            if (view->arraySize >= 7) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
                srv.TextureCubeArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize / 6, 0.0f};
            } else {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
                srv.TextureCube = {view->mipSlice, view->mipLevels, 0.0f};
            }
            break;
        default: return;
        }
        device->d3d->CreateShaderResourceView(native->d3d, &srv, handle);
    } else if (type == RenderDescriptorRangeType::READ_WRITE_TEXTURE) {
        // Unlike the read-only case, a null texture here writes no null descriptor, so the slot
        // keeps its previous content.
        if (native == nullptr) {
            return;
        }
        if (view == nullptr) {
            device->d3d->CreateUnorderedAccessView(native->d3d, nullptr, nullptr, handle);
            return;
        }
        // An unordered access view addresses exactly one mip level, so only mipSlice is passed on
        // and the view's mipLevels plays no part.
        D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
        uav.Format = view->format;
        const bool array = view->arraySize >= 2;
        switch (view->dimension) {
        case RenderTextureViewDimension::TEXTURE_1D:
            if (array) {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1DARRAY;
                uav.Texture1DArray = {view->mipSlice, view->arrayIndex, view->arraySize};
            } else {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1D;
                uav.Texture1D = {view->mipSlice};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_2D:
            if (array) {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY;
                uav.Texture2DArray = {view->mipSlice, view->arrayIndex, view->arraySize, 0};
            } else {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
                uav.Texture2D = {view->mipSlice, 0};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_3D:
            uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
            uav.Texture3D = {view->mipSlice, 0, 0};
            break;
        default: return;  // cube views are not bound as read-write textures
        }
        device->d3d->CreateUnorderedAccessView(native->d3d, nullptr, &uav, handle);
    }
}

// Samplers live in a separate heap with its own slot numbering, so viewHandle can't be used here.
// The type is checked first, because the heap index of a view entry would otherwise be taken for a
// sampler slot. The bounds check then covers a set that got no sampler block.
void D3D12DescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr || layout.typeOf(descriptorIndex) != RenderDescriptorRangeType::SAMPLER) {
        return;
    }
    const uint32_t slot = layout.heapIndexOf(descriptorIndex);
    if (slot >= samplerAllocation.count) {
        return;
    }
    const auto* native = static_cast<const D3D12Sampler*>(sampler);
    // CreateSampler copies the description into the heap, so the descriptor doesn't depend on the
    // sampler object afterwards.
    device->d3d->CreateSampler(&native->samplerDesc,
                               device->samplerHeapAllocator->getCPUHandleAt(samplerAllocation.offset + slot));
}

// Binds an acceleration structure as a shader resource view that holds a GPU address. The entry's
// type is checked only against the two kinds that don't index the view heap.
void D3D12DescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                  const RenderAccelerationStructure* accelerationStructure) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    const auto* structure = static_cast<const D3D12AccelerationStructure*>(accelerationStructure);
    const RenderDescriptorRangeType type = layout.typeOf(descriptorIndex);
    // Sampler entries index the sampler heap and immutable-sampler entries no heap at all: a view
    // written through their index would land on another descriptor of the set.
    if (structure == nullptr || structure->buffer == nullptr || type == RenderDescriptorRangeType::SAMPLER ||
        type == RenderDescriptorRangeType::UNKNOWN || !viewHandle(descriptorIndex, handle)) {
        return;
    }
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.Format = DXGI_FORMAT_UNKNOWN;
    srv.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    // The structure may sit anywhere inside its buffer, so its offset is added to the buffer's
    // address: a buffer at 0x10000 with offset 0x400 gives 0x10400. D3D12 takes the location from
    // this field and requires the resource argument of the call below to be null.
    srv.RaytracingAccelerationStructure.Location = structure->buffer->d3d->GetGPUVirtualAddress() + structure->offset;
    device->d3d->CreateShaderResourceView(nullptr, &srv, handle);
}

} // namespace kiln

namespace kiln {

// Maps the three stages that are handled by name; any other value becomes ALL, which lets every
// stage see the sampler.
static D3D12_SHADER_VISIBILITY staticSamplerVisibility(RenderShaderVisibility visibility) {
    switch (visibility) {
    case RenderShaderVisibility::VERTEX: return D3D12_SHADER_VISIBILITY_VERTEX;
    case RenderShaderVisibility::GEOMETRY: return D3D12_SHADER_VISIBILITY_GEOMETRY;
    case RenderShaderVisibility::PIXEL: return D3D12_SHADER_VISIBILITY_PIXEL;
    default: return D3D12_SHADER_VISIBILITY_ALL;
    }
}

// Converts one range of the computed layout to the native struct. The offset within the table is
// passed on explicitly, so descriptor positions follow the layout's numbers and not the order of
// the ranges.
static D3D12_DESCRIPTOR_RANGE nativeRange(const D3D12RootRange& range) {
    D3D12_DESCRIPTOR_RANGE native = {};
    native.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE(range.rangeType);
    native.NumDescriptors = range.count;
    native.BaseShaderRegister = range.baseRegister;
    native.RegisterSpace = range.space;
    native.OffsetInDescriptorsFromTableStart = range.tableOffset;
    return native;
}

// Computes the root signature layout, keeps the index tables that are needed after construction,
// converts the rest to native structs and has D3D12 serialize and create the signature. The
// scratch containers are per thread, so layouts can be built on several threads without sharing
// them.
D3D12PipelineLayout::D3D12PipelineLayout(D3D12Device* owner, const RenderPipelineLayoutDesc& desc) : device(owner) {
    static platform::ThreadScratch<D3D12RootSignatureLayout> layoutPerThread;
    D3D12RootSignatureLayout& layout = layoutPerThread.get();
    static platform::ThreadScratch<std::vector<D3D12_DESCRIPTOR_RANGE>> viewRangesPerThread;
    std::vector<D3D12_DESCRIPTOR_RANGE>& viewRanges = viewRangesPerThread.get();
    static platform::ThreadScratch<std::vector<D3D12_DESCRIPTOR_RANGE>> samplerRangesPerThread;
    std::vector<D3D12_DESCRIPTOR_RANGE>& samplerRanges = samplerRangesPerThread.get();
    static platform::ThreadScratch<std::vector<D3D12_ROOT_PARAMETER>> parametersPerThread;
    std::vector<D3D12_ROOT_PARAMETER>& parameters = parametersPerThread.get();
    static platform::ThreadScratch<std::vector<D3D12_STATIC_SAMPLER_DESC>> staticSamplersPerThread;
    std::vector<D3D12_STATIC_SAMPLER_DESC>& staticSamplers = staticSamplersPerThread.get();
    layout.build(desc);
    pushConstantRanges.assign(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount);
    // The index tables are copied into members because the layout is scratch storage that the next
    // construction on this thread builds over.
    setViewRootIndices = layout.setViewRootIndices;
    setSamplerRootIndices = layout.setSamplerRootIndices;
    rootDescriptorRootIndicesAndTypes = layout.rootDescriptorRootIndicesAndTypes;
    setCount = desc.descriptorSetDescsCount;
    rootCount = uint32_t(layout.parameters.size());

    // The vectors may still hold entries from an earlier construction on this thread, so they are
    // emptied before they are filled.
    viewRanges.clear();
    samplerRanges.clear();
    parameters.clear();
    staticSamplers.clear();
    // Both range vectors must be filled completely before the parameter loop starts. That loop
    // stores raw pointers into them, and a later push_back could reallocate the storage and leave
    // those pointers dangling.
    for (const D3D12RootRange& range : layout.viewRanges) {
        viewRanges.push_back(nativeRange(range));
    }
    for (const D3D12RootRange& range : layout.samplerRanges) {
        samplerRanges.push_back(nativeRange(range));
    }
    for (const D3D12RootParameter& parameter : layout.parameters) {
        D3D12_ROOT_PARAMETER native = {};
        native.ParameterType = D3D12_ROOT_PARAMETER_TYPE(parameter.type);
        native.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        if (parameter.type == D3D12RootValue::PARAMETER_TABLE) {
            // View and sampler ranges are kept in separate vectors, as D3D12 doesn't allow
            // samplers to share a table with other descriptors. firstRange is an index into the
            // chosen vector: with firstRange 2 and rangeCount 3 the table covers elements 2 to 4.
            auto& ranges = parameter.samplerTable ? samplerRanges : viewRanges;
            native.DescriptorTable.NumDescriptorRanges = parameter.rangeCount;
            native.DescriptorTable.pDescriptorRanges = ranges.data() + parameter.firstRange;
        } else if (parameter.type == D3D12RootValue::PARAMETER_CONSTANTS) {
            // The last value counts 32-bit constants and not bytes.
            native.Constants = {parameter.shaderRegister, parameter.space, parameter.valueCount};
        } else {
            // Whatever is neither a table nor constants is a root descriptor. Constant buffer,
            // shader resource and unordered access descriptors all use this same union member.
            native.Descriptor = {parameter.shaderRegister, parameter.space};
        }
        parameters.push_back(native);
    }
    for (const D3D12StaticSampler& sampler : layout.staticSamplers) {
        const auto* native = static_cast<const D3D12Sampler*>(sampler.sampler);
        D3D12_STATIC_SAMPLER_DESC desc12 = {};
        if (native != nullptr) {
            desc12.Filter = native->samplerDesc.Filter;
            desc12.AddressU = native->samplerDesc.AddressU;
            desc12.AddressV = native->samplerDesc.AddressV;
            desc12.AddressW = native->samplerDesc.AddressW;
            desc12.MipLODBias = native->samplerDesc.MipLODBias;
            desc12.MaxAnisotropy = native->samplerDesc.MaxAnisotropy;
            desc12.ComparisonFunc = native->samplerDesc.ComparisonFunc;
            desc12.MinLOD = native->samplerDesc.MinLOD;
            desc12.MaxLOD = native->samplerDesc.MaxLOD;
            // A static sampler can't hold four colour components, only one of a few fixed colours.
            // That is why the stored enum is read here and not samplerDesc.BorderColor. Anything
            // other than the two opaque colours becomes transparent black.
            desc12.BorderColor = native->borderColor == RenderBorderColor::OPAQUE_BLACK ? D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK
                                 : native->borderColor == RenderBorderColor::OPAQUE_WHITE
                                     ? D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE
                                     : D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
            desc12.ShaderVisibility = staticSamplerVisibility(native->shaderVisibility);
        }
        // Register and space come from the layout entry and not from the sampler object, so one
        // sampler can be used at several registers.
        desc12.ShaderRegister = sampler.shaderRegister;
        desc12.RegisterSpace = sampler.space;
        staticSamplers.push_back(desc12);
    }

    // This description only points into the scratch vectors, and they must stay unchanged until
    // serialization has returned.
    D3D12_ROOT_SIGNATURE_DESC rootDesc = {};
    rootDesc.NumParameters = UINT(parameters.size());
    rootDesc.pParameters = parameters.data();
    rootDesc.NumStaticSamplers = UINT(staticSamplers.size());
    rootDesc.pStaticSamplers = staticSamplers.data();
    rootDesc.Flags = D3D12_ROOT_SIGNATURE_FLAGS(layout.flags);
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    // Version 1.0 matches the structs used above, whose ranges and descriptors have no flags
    // field.
    HRESULT res = D3D12SerializeRootSignature(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1_0, &blob, &errors);
    if (FAILED(res)) {
        std::fprintf(stderr, "D3D12SerializeRootSignature failed with error code 0x%lX.\n", res);
        if (errors != nullptr) {
            // The message is printed with an explicit length taken from the blob, so it doesn't
            // rely on a terminating zero.
            std::fprintf(stderr, "%.*s\n", int(errors->GetBufferSize()), static_cast<const char*>(errors->GetBufferPointer()));
            errors->Release();
        }
        return;
    }
    // The error blob is checked on the success path too, since the caller owns it whenever one is
    // returned.
    if (errors != nullptr) {
        errors->Release();
    }
    // Node mask 0 selects single-adapter operation. The serialized blob is only input to this
    // call, so it is released straight after it, whether or not creation succeeded.
    res = device->d3d->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_PPV_ARGS(&rootSignature));
    blob->Release();
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateRootSignature failed with error code 0x%lX.\n", res);
        // Keeps the destructor from calling Release on a signature that was never created.
        rootSignature = nullptr;
    }
}

D3D12PipelineLayout::~D3D12PipelineLayout() {
    if (rootSignature != nullptr) {
        rootSignature->Release();
    }
}

} // namespace kiln

namespace kiln {

// Creates the pipeline state from the layout's root signature and the shader's bytecode. Failure
// is reported on stderr and not thrown, so the object still exists afterwards, and the methods
// below test d3d before using it.
D3D12ComputePipeline::D3D12ComputePipeline(D3D12Device* owner, const RenderComputePipelineDesc& desc) {
    device = owner;
    type = RenderPipelineType::COMPUTE;
    const auto* layout = static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout);
    const auto* shader = static_cast<const D3D12Shader*>(desc.computeShader);
    // Both pointers are dereferenced below. A missing one is reported with the same message as a
    // failed creation, using E_INVALIDARG, and the device isn't called.
    if (layout == nullptr || shader == nullptr) {
        std::fprintf(stderr, "CreateComputePipelineState failed with error code 0x%lX.\n", E_INVALIDARG);
        return;
    }
    D3D12_COMPUTE_PIPELINE_STATE_DESC stateDesc = {};
    stateDesc.pRootSignature = layout->rootSignature;
    // The description borrows the shader's code buffer, which has to stay alive only until the
    // creation call returns.
    stateDesc.CS.pShaderBytecode = shader->d3d12Code.data();
    stateDesc.CS.BytecodeLength = shader->d3d12Code.size();
    HRESULT res = device->d3d->CreateComputePipelineState(&stateDesc, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateComputePipelineState failed with error code 0x%lX.\n", res);
        d3d = nullptr;
    }
}

// Drops the reference obtained at creation; a pipeline whose creation failed has nothing to
// release.
D3D12ComputePipeline::~D3D12ComputePipeline() {
    if (d3d != nullptr) {
        d3d->Release();
    }
}

// D3D12 takes object names as wide strings, hence the conversion. The temporary string lives until
// the end of the statement, which is long enough because SetName copies the text. Without a
// pipeline state the call does nothing.
void D3D12ComputePipeline::setName(const std::string& name) const {
    if (d3d != nullptr) {
        d3d->SetName(Utf8ToUtf16(name).c_str());
    }
}

} // namespace kiln
