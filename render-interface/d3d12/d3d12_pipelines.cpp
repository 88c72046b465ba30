// Direct3D 12 graphics pipeline states and ray-tracing state objects.
#include "kiln/d3d12/d3d12_backend.hpp"

#include <climits>
#include <cstdio>
#include <deque>

#include "platform/thread.hpp"

namespace kiln {

// The device-free rules carry native values as numbers: they must be the headers' values.
constexpr bool same(uint32_t a, uint32_t b) { return a == b; }
// Checked at compile time because the rules return plain numbers that are later cast to native
// enumerations. A mismatch would otherwise produce a wrong state without any error from the
// compiler.
static_assert(same(D3D12PipelineValue::TOPOLOGY_TRIANGLE_STRIP, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
static_assert(same(D3D12PipelineValue::TOPOLOGY_POINT_LIST, D3D_PRIMITIVE_TOPOLOGY_POINTLIST));
static_assert(same(D3D12PipelineValue::TOPOLOGY_TYPE_TRIANGLE, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE));
static_assert(same(D3D12PipelineValue::TOPOLOGY_TYPE_LINE, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE));
static_assert(same(D3D12PipelineValue::STRIP_CUT_0xFFFF, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF));
static_assert(same(D3D12PipelineValue::DEPTH_WRITE_ALL, D3D12_DEPTH_WRITE_MASK_ALL));
// These are the borders used by d3d12Blend: the shared numbers end at 11, and the shifted block
// runs from 14 to 19.
static_assert(same(D3D12PipelineValue::BLEND_ZERO, D3D12_BLEND_ZERO) && same(D3D12_BLEND_SRC_ALPHA_SAT, 11) &&
              same(D3D12_BLEND_BLEND_FACTOR, 14) && same(D3D12_BLEND_INV_SRC1_ALPHA, 19));
// The first and last value of a range are pinned, which matches the range tests in the translation
// functions. The same pattern follows for logic, comparison, stencil and cull values.
static_assert(same(D3D12_BLEND_OP_ADD, 1) && same(D3D12_BLEND_OP_MAX, 5));
// d3d12LogicOperation subtracts one from 2 to 16, so its results must span 1 to 15, with 0 left
// for CLEAR.
static_assert(same(D3D12_LOGIC_OP_CLEAR, 0) && same(D3D12_LOGIC_OP_XOR, 10) && same(D3D12_LOGIC_OP_OR_INVERTED, 15));
static_assert(same(D3D12_COMPARISON_FUNC_NEVER, 1) && same(D3D12_COMPARISON_FUNC_ALWAYS, 8));
static_assert(same(D3D12_STENCIL_OP_KEEP, 1) && same(D3D12_STENCIL_OP_DECR, 8));
// d3d12GraphicsPipelineValues accepts cull modes 1 to 3 and the constructor casts them unchanged.
static_assert(same(D3D12_CULL_MODE_NONE, 1) && same(D3D12_CULL_MODE_BACK, 3));
static_assert(same(D3D12PipelineValue::CLASSIFICATION_PER_INSTANCE, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA));
static_assert(same(D3D12ViewDimensionValue::RTV_TEXTURE2DMSARRAY, D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY) &&
              same(D3D12ViewDimensionValue::RTV_TEXTURE3D, D3D12_RTV_DIMENSION_TEXTURE3D) &&
              same(D3D12ViewDimensionValue::RTV_TEXTURE1D, D3D12_RTV_DIMENSION_TEXTURE1D));
static_assert(same(D3D12ViewDimensionValue::DSV_TEXTURE2DMSARRAY, D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY) &&
              same(D3D12ViewDimensionValue::DSV_TEXTURE1D, D3D12_DSV_DIMENSION_TEXTURE1D));
static_assert(same(D3D12FormatValue::D32_FLOAT_S8X24_UINT, DXGI_FORMAT_D32_FLOAT_S8X24_UINT) &&
              same(D3D12FormatValue::R32G8X24_TYPELESS, DXGI_FORMAT_R32G8X24_TYPELESS));
static_assert(same(D3D12SwapChainValue::FLAG_FRAME_LATENCY_WAITABLE_OBJECT, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT) &&
              same(D3D12SwapChainValue::FLAG_ALLOW_TEARING, DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) &&
              same(D3D12SwapChainValue::PRESENT_ALLOW_TEARING, DXGI_PRESENT_ALLOW_TEARING));
// Used as the upper limit for both the buffer count and the frame latency.
static_assert(same(D3D12SwapChainValue::MAX_BUFFERS, DXGI_MAX_SWAP_CHAIN_BUFFERS));
// d3d12BuildShaderBindingTable copies this many bytes per identifier and places the table handles
// right behind them.
static_assert(same(D3D12ShaderIdentifierSize, D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES));
// Compares the sizes alone; the order and types of the fields are not checked here.
static_assert(sizeof(D3D12_SAMPLE_POSITION) == sizeof(RenderMultisamplingLocation));

// A null shader gives empty bytecode, which tells Direct3D 12 that the stage is unused. Otherwise
// the result points into the shader's own storage, so the shader must stay alive until the
// pipeline has been created.
static D3D12_SHADER_BYTECODE shaderBytecode(const RenderShader* shader) {
    const auto* native = static_cast<const D3D12Shader*>(shader);
    if (native == nullptr) {
        return {nullptr, 0};
    }
    return {native->d3d12Code.data(), native->d3d12Code.size()};
}

// ---- Graphics pipelines -----------------------------------------------------------------------

D3D12GraphicsPipeline::D3D12GraphicsPipeline(D3D12Device* owner, const RenderGraphicsPipelineDesc& desc) {
    device = owner;
    type = RenderPipelineType::GRAPHICS;
    // All range checks and enumeration mappings happen in this call, so the casts further down can
    // rely on its numbers.
    const D3D12GraphicsPipelineValues values = d3d12GraphicsPipelineValues(desc);
    topology = D3D_PRIMITIVE_TOPOLOGY(values.topology);
    stencilReference = desc.stencilReference;
    const auto* layout = static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout);
    // The topology and stencil reference are already stored at this point, but no native pipeline
    // is made. The constructor reports the failure on stderr and returns normally, so the caller
    // has to look at the object to notice it.
    if (!values.valid || layout == nullptr) {
        std::fprintf(stderr, "CreateGraphicsPipelineState failed with error code 0x%lX.\n", E_INVALIDARG);
        return;
    }
    if (desc.inputSlots != nullptr) {
        // The slots are copied, so the descriptor's array does not have to outlive this
        // constructor.
        inputSlots.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
    }

    // Zero initialisation matters: stages that are never assigned, such as hull and domain
    // shaders, stay absent, and unused render target formats stay DXGI_FORMAT_UNKNOWN as Direct3D
    // 12 requires.
    D3D12_GRAPHICS_PIPELINE_STATE_DESC state = {};
    state.pRootSignature = layout->rootSignature;
    state.VS = shaderBytecode(desc.vertexShader);
    state.GS = shaderBytecode(desc.geometryShader);
    state.PS = shaderBytecode(desc.pixelShader);
    // Enables all samples. The zero left by the initialisation would mask out every sample and
    // nothing would be drawn.
    state.SampleMask = UINT_MAX;

    D3D12_RASTERIZER_DESC& rasterizer = state.RasterizerState;
    rasterizer.FillMode = D3D12_FILL_MODE_SOLID;
    rasterizer.CullMode = D3D12_CULL_MODE(values.cullMode);
    rasterizer.FrontCounterClockwise = values.frontCounterClockwise;
    rasterizer.DepthBias = values.depthBias;
    rasterizer.DepthBiasClamp = values.depthBiasClamp;
    rasterizer.SlopeScaledDepthBias = values.slopeScaledDepthBias;
    rasterizer.DepthClipEnable = values.depthClipEnable;
    rasterizer.MultisampleEnable = FALSE;
    rasterizer.AntialiasedLineEnable = FALSE;
    rasterizer.ForcedSampleCount = 0;
    rasterizer.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;

    D3D12_DEPTH_STENCIL_DESC& depthStencil = state.DepthStencilState;
    depthStencil.DepthEnable = values.depthEnable;
    depthStencil.DepthWriteMask = D3D12_DEPTH_WRITE_MASK(values.depthWriteMask);
    depthStencil.DepthFunc = D3D12_COMPARISON_FUNC(values.depthFunc);
    depthStencil.StencilEnable = values.stencilEnable;
    depthStencil.StencilReadMask = values.stencilReadMask;
    depthStencil.StencilWriteMask = values.stencilWriteMask;
    // Both faces carry the same four fields, so one conversion serves them; the casts rely on the
    // ranges enforced by the rules.
    auto face = [](const D3D12StencilFaceValues& face) {
        D3D12_DEPTH_STENCILOP_DESC native = {};
        native.StencilFailOp = D3D12_STENCIL_OP(face.failOp);
        native.StencilDepthFailOp = D3D12_STENCIL_OP(face.depthFailOp);
        native.StencilPassOp = D3D12_STENCIL_OP(face.passOp);
        native.StencilFunc = D3D12_COMPARISON_FUNC(face.func);
        return native;
    };
    depthStencil.FrontFace = face(values.frontFace);
    depthStencil.BackFace = face(values.backFace);

    state.BlendState.AlphaToCoverageEnable = values.alphaToCoverage;
    state.BlendState.IndependentBlendEnable = FALSE;
    // The count was already limited to RenderMaxRenderTargets, which keeps the index inside the
    // arrays of the values.
    for (uint32_t i = 0; i < values.renderTargetCount; ++i) {
        const D3D12BlendTargetValues& blend = values.blend[i];
        D3D12_RENDER_TARGET_BLEND_DESC& target = state.BlendState.RenderTarget[i];
        target.BlendEnable = blend.blendEnable;
        target.LogicOpEnable = blend.logicOpEnable;
        target.SrcBlend = D3D12_BLEND(blend.srcBlend);
        target.DestBlend = D3D12_BLEND(blend.dstBlend);
        target.BlendOp = D3D12_BLEND_OP(blend.blendOp);
        target.SrcBlendAlpha = D3D12_BLEND(blend.srcBlendAlpha);
        target.DestBlendAlpha = D3D12_BLEND(blend.dstBlendAlpha);
        target.BlendOpAlpha = D3D12_BLEND_OP(blend.blendOpAlpha);
        target.LogicOp = D3D12_LOGIC_OP(blend.logicOp);
        target.RenderTargetWriteMask = blend.writeMask;
        state.RTVFormats[i] = DXGI_FORMAT(values.renderTargetFormats[i]);
    }

    // These vectors outlive the call and are kept per thread, so pipelines can be built on several
    // threads without sharing them. They may still hold an earlier pipeline's elements:
    // d3d12InputLayout clears the first, and the second is cleared before its loop.
    static platform::ThreadScratch<std::vector<D3D12InputElementValues>> elementValuesPerThread;
    std::vector<D3D12InputElementValues>& elementValues = elementValuesPerThread.get();
    static platform::ThreadScratch<std::vector<D3D12_INPUT_ELEMENT_DESC>> elementsPerThread;
    std::vector<D3D12_INPUT_ELEMENT_DESC>& elements = elementsPerThread.get();
    d3d12InputLayout(desc, elementValues);
    elements.clear();
    for (const D3D12InputElementValues& element : elementValues) {
        D3D12_INPUT_ELEMENT_DESC native = {};
        native.SemanticName = element.semanticName;
        native.SemanticIndex = element.semanticIndex;
        native.Format = DXGI_FORMAT(element.format);
        native.InputSlot = element.inputSlot;
        native.AlignedByteOffset = element.alignedByteOffset;
        native.InputSlotClass = D3D12_INPUT_CLASSIFICATION(element.classification);
        native.InstanceDataStepRate = element.instanceStepRate;
        elements.push_back(native);
    }
    // The address is taken after the last push_back, since growth could move the storage. A
    // pipeline without vertex inputs gets a null pointer and a count of 0.
    state.InputLayout.pInputElementDescs = elements.empty() ? nullptr : elements.data();
    state.InputLayout.NumElements = UINT(elements.size());
    state.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE(values.stripCut);
    state.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE(values.topologyType);
    state.NumRenderTargets = values.renderTargetCount;
    // Already translated from a typeless format by the rules, so it matches the format that
    // d3d12DepthStencilView gives a view of the same depth format.
    state.DSVFormat = DXGI_FORMAT(values.depthTargetFormat);
    state.SampleDesc.Count = values.sampleCount;
    state.SampleDesc.Quality = 0;
    state.NodeMask = 0;
    state.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;

    // The runtime reads the state during this call, so the local descriptor and the scratch
    // vectors are not needed afterwards.
    HRESULT res = device->d3d->CreateGraphicsPipelineState(&state, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        std::fprintf(stderr, "CreateGraphicsPipelineState failed with error code 0x%lX.\n", res);
        // A null d3d is the mark of a failed pipeline, and both the destructor and setName test
        // for it.
        d3d = nullptr;
    }
}

D3D12GraphicsPipeline::~D3D12GraphicsPipeline() {
    if (d3d != nullptr) {
        d3d->Release();
    }
}

// Has no effect on a pipeline whose creation failed. The converted string is a temporary that
// lives until SetName returns.
void D3D12GraphicsPipeline::setName(const std::string& name) const {
    if (d3d != nullptr) {
        d3d->SetName(Utf8ToUtf16(name).c_str());
    }
}

// ---- Ray-tracing pipelines --------------------------------------------------------------------

D3D12RaytracingPipeline::D3D12RaytracingPipeline(D3D12Device* owner, const RenderRaytracingPipelineDesc& desc,
                                                 const RenderPipeline* previousPipeline) {
    device = owner;
    type = RenderPipelineType::RAYTRACING;
    // Stored before the checks, so the layout can be read even from a pipeline that failed to
    // build. The pointer is borrowed and the destructor does not release it.
    pipelineLayout = static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout);
    const auto* globalLayout = static_cast<const D3D12PipelineLayout*>(device->rtDummyGlobalPipelineLayout.get());
    const auto* localLayout = static_cast<const D3D12PipelineLayout*>(device->rtDummyLocalPipelineLayout.get());
    if (pipelineLayout == nullptr || pipelineLayout->rootSignature == nullptr || globalLayout == nullptr ||
        localLayout == nullptr) {
        // Without ray tracing the device has no default root signatures to build with.
        std::fprintf(stderr, "CreateStateObject failed with error code 0x%lX.\n", E_INVALIDARG);
        return;
    }

    // Names live in a deque so that the pointers handed to the runtime stay put.
    std::deque<std::wstring> names;
    // Null stays null, so an optional shader that is missing from a hit group reaches the runtime
    // as absent. Each call adds its own copy, even for text that was converted before.
    auto wide = [&names](const char* text) -> LPCWSTR {
        if (text == nullptr) {
            return nullptr;
        }
        names.push_back(Utf8ToUtf16(text));
        return names.back().c_str();
    };

    // Two name lists are used below. This one holds the addressable programs, with hit groups in
    // place of the shaders they use; symbolNamePointers holds the library symbols, including hit
    // shaders but no hit groups.
    const std::vector<std::string> programNames = d3d12RaytracingProgramNames(desc);
    std::vector<LPCWSTR> programNamePointers;
    for (const std::string& name : programNames) {
        programNamePointers.push_back(wide(name.c_str()));
    }

    // Counted in advance so that exports never reallocates. Each library stores a pointer into
    // that vector while later libraries are still adding entries.
    uint32_t symbolCount = 0;
    for (uint32_t l = 0; l < desc.librariesCount; ++l) {
        symbolCount += desc.libraries[l].symbolsCount;
    }
    std::vector<D3D12_EXPORT_DESC> exports;
    std::vector<LPCWSTR> symbolNamePointers;
    exports.reserve(symbolCount);
    // Both vectors get their final size here because the subobjects point at their elements.
    std::vector<D3D12_DXIL_LIBRARY_DESC> libraries(desc.librariesCount);
    std::vector<D3D12_HIT_GROUP_DESC> hitGroups(desc.hitGroupsCount);
    std::vector<D3D12_STATE_SUBOBJECT> subobjects;
    // The 8 covers the fixed subobjects added after the libraries and hit groups: shader
    // configuration and its association, local root signature and its association, the two default
    // root signatures, the state object configuration and the pipeline configuration. The
    // associations keep pointers into this vector, so it must not reallocate. Raise the number
    // when adding another subobject.
    subobjects.reserve(desc.librariesCount + desc.hitGroupsCount + 8);

    for (uint32_t l = 0; l < desc.librariesCount; ++l) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        const size_t firstExport = exports.size();
        for (uint32_t s = 0; s < library.symbolsCount; ++s) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            D3D12_EXPORT_DESC exportDesc = {};
            // Name is what the state object exports and ExportToRename is what the library calls
            // it. Without an export name both carry the same text, so nothing is renamed.
            exportDesc.Name = wide(d3d12RaytracingSymbolName(symbol));
            exportDesc.ExportToRename = wide(symbol.importName);
            exportDesc.Flags = D3D12_EXPORT_FLAG_NONE;
            exports.push_back(exportDesc);
            symbolNamePointers.push_back(exportDesc.Name);
        }
        libraries[l].DXILLibrary = shaderBytecode(library.shader);
        libraries[l].NumExports = UINT(exports.size() - firstExport);
        // Each library sees its own slice of the shared vector. With two symbols in the first
        // library and three in the second, the second has firstExport 2, NumExports 3 and a
        // pointer to element 2. A library without symbols gets null and 0, which Direct3D 12 reads
        // as exporting everything in it.
        libraries[l].pExports = libraries[l].NumExports != 0 ? exports.data() + firstExport : nullptr;
        subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &libraries[l]});
    }
    for (uint32_t h = 0; h < desc.hitGroupsCount; ++h) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        hitGroups[h].HitGroupExport = wide(hitGroup.hitGroupName);
        hitGroups[h].Type = D3D12_HIT_GROUP_TYPE_TRIANGLES;
        hitGroups[h].AnyHitShaderImport = wide(hitGroup.anyHitName);
        hitGroups[h].ClosestHitShaderImport = wide(hitGroup.closestHitName);
        hitGroups[h].IntersectionShaderImport = wide(hitGroup.intersectionName);
        subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &hitGroups[h]});
    }

    D3D12_RAYTRACING_SHADER_CONFIG shaderConfig = {desc.maxPayloadSize, desc.maxAttributeSize};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, &shaderConfig});
    D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION shaderConfigAssociation = {};
    // Must directly follow the push of the shader configuration, because back() has to be that
    // very entry. The same holds for the local root signature below.
    shaderConfigAssociation.pSubobjectToAssociate = &subobjects.back();
    shaderConfigAssociation.NumExports = UINT(programNamePointers.size());
    shaderConfigAssociation.pExports = programNamePointers.empty() ? nullptr : programNamePointers.data();
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &shaderConfigAssociation});

    // The pipeline's own layout is used as a local root signature, so its arguments come from the
    // shader records. This fits d3d12BuildShaderBindingTable, which writes table handles behind
    // the identifier.
    D3D12_LOCAL_ROOT_SIGNATURE localRootSignature = {pipelineLayout->rootSignature};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &localRootSignature});
    D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION localRootAssociation = {};
    localRootAssociation.pSubobjectToAssociate = &subobjects.back();
    // Associated with the library symbols, hit shaders included, and not with the program list
    // used for the shader configuration.
    localRootAssociation.NumExports = UINT(symbolNamePointers.size());
    localRootAssociation.pExports = symbolNamePointers.empty() ? nullptr : symbolNamePointers.data();
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &localRootAssociation});

    // The device's two placeholder layouts are added without an association, which makes them the
    // defaults for exports that have no explicit one. The ray-tracing pipeline therefore takes no
    // global bindings from its own layout.
    D3D12_GLOBAL_ROOT_SIGNATURE dummyGlobal = {globalLayout->rootSignature};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, &dummyGlobal});
    D3D12_LOCAL_ROOT_SIGNATURE dummyLocal = {localLayout->rootSignature};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &dummyLocal});

    D3D12_STATE_OBJECT_CONFIG stateObjectConfig = {};
    // Direct3D 12 allows additions only to a state object created with this flag, so a pipeline
    // that is to be extended later must itself be built with stateUpdateEnabled.
    stateObjectConfig.Flags = desc.stateUpdateEnabled ? D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS
                                                      : D3D12_STATE_OBJECT_FLAG_NONE;
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG, &stateObjectConfig});
    D3D12_RAYTRACING_PIPELINE_CONFIG pipelineConfig = {desc.maxRecursionDepth};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, &pipelineConfig});

    D3D12_STATE_OBJECT_DESC stateObjectDesc = {};
    stateObjectDesc.Type = D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE;
    stateObjectDesc.NumSubobjects = UINT(subobjects.size());
    stateObjectDesc.pSubobjects = subobjects.data();

    const auto* previous = static_cast<const D3D12RaytracingPipeline*>(previousPipeline);
    HRESULT res;
    // Extending needs a previous pipeline that was built successfully and a descriptor with
    // updates enabled. If any of these is missing, a complete state object is created instead, so
    // a failed predecessor does not block its successor.
    if (previous != nullptr && previous->stateObject != nullptr && desc.stateUpdateEnabled) {
        res = device->d3d->AddToStateObject(&stateObjectDesc, previous->stateObject, IID_PPV_ARGS(&stateObject));
        if (FAILED(res)) {
            std::fprintf(stderr, "AddToStateObject failed with error code 0x%lX.\n", res);
            stateObject = nullptr;
            return;
        }
    } else {
        res = device->d3d->CreateStateObject(&stateObjectDesc, IID_PPV_ARGS(&stateObject));
        if (FAILED(res)) {
            std::fprintf(stderr, "CreateStateObject failed with error code 0x%lX.\n", res);
            stateObject = nullptr;
            return;
        }
    }
    res = stateObject->QueryInterface(IID_PPV_ARGS(&stateObjectProperties));
    if (FAILED(res)) {
        std::fprintf(stderr, "QueryInterface failed with error code 0x%lX.\n", res);
        stateObjectProperties = nullptr;
        // Without the properties no shader identifiers can be read, so the state object is given
        // up too. Both pointers end up null, and the destructor then has nothing to release.
        stateObject->Release();
        stateObject = nullptr;
        return;
    }
    // The program number is the index in programNames, so identifiers and names stay in step. With
    // RayGen, Miss and HitGroup, the name HitGroup maps to 2 and its identifier is at position 2.
    // A null identifier still takes its slot, which keeps the later numbers right.
    for (size_t i = 0; i < programNames.size(); ++i) {
        // The pointer refers to memory owned by the state object, so it must not be used after
        // this pipeline is destroyed.
        programShaderIdentifiers.push_back(stateObjectProperties->GetShaderIdentifier(programNamePointers[i]));
        nameProgramMap[programNames[i]] = RenderPipelineProgram(i);
    }
}

D3D12RaytracingPipeline::~D3D12RaytracingPipeline() {
    // Each interface holds its own reference, and each is tested separately because a failed
    // constructor leaves them null.
    if (stateObjectProperties != nullptr) {
        stateObjectProperties->Release();
    }
    if (stateObject != nullptr) {
        stateObject->Release();
    }
}

void D3D12RaytracingPipeline::setName(const std::string& name) const {
    if (stateObject != nullptr) {
        stateObject->SetName(Utf8ToUtf16(name).c_str());
    }
}

RenderPipelineProgram D3D12RaytracingPipeline::getProgram(const std::string& name) const {
    auto it = nameProgramMap.find(name);
    // An unknown name gives 0, which is also the number of the first program, so callers should
    // ask for names that d3d12RaytracingProgramNames produces. A hit shader that belongs to a
    // group is not among them; its hit group name is.
    return it != nameProgramMap.end() ? it->second : 0;
}

} // namespace kiln
