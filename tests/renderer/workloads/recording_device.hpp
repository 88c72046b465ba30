// A host-memory device whose command list writes every call it receives into a log of short
// lines, with textures, framebuffers, pipelines and descriptor sets named by the test; shaders,
// pipelines, layouts, textures and framebuffers are plain objects, so that the uber shader and
// the framebuffer renderer can be built on it.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "fake_render_device.hpp"

namespace tessera_test {

// These object stubs hold no state of their own. The device makes a new one for each successful
// create call, so while it lives its address is a unique key for Names.
struct RecordingShader : RenderShader {};
struct RecordingLayout : RenderPipelineLayout {};
struct RecordingPipeline : RenderPipeline {
    void setName(const std::string&) const override {}
    RenderPipelineProgram getProgram(const std::string&) const override { return 0; }
};
struct RecordingView : RenderTextureView {};
struct RecordingTexture : RenderTexture {
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc&) override {
        return std::make_unique<RecordingView>();
    }
    void setName(const std::string&) override {}
};
struct RecordingFramebuffer : RenderFramebuffer {
    // The size is zero whatever the framebuffer was created with, so code under test must take
    // viewport and scissor sizes from elsewhere.
    uint32_t getWidth() const override { return 0; }
    uint32_t getHeight() const override { return 0; }
};

// Object names for the log; unnamed objects show as "?".
struct Names {
    // Keyed by address and owning nothing. An entry must be dropped or replaced once its object is
    // gone, because a later object at the same address would take over the name.
    std::map<const void*, std::string> names;
    // Null is tested before the lookup, so a call given no object can be told from one given an
    // object the test did not name. Using find keeps the lookup from inserting entries.
    std::string operator()(const void* object) const {
        if (object == nullptr) return "null";
        const auto it = names.find(object);
        return it == names.end() ? "?" : it->second;
    }
};

// Layouts without a case all become "other", so a test that has to tell two of them apart needs a
// new case here first.
inline const char* layoutName(RenderTextureLayout layout) {
    switch (layout) {
    case RenderTextureLayout::SHADER_READ: return "read";
    case RenderTextureLayout::COLOR_WRITE: return "color";
    case RenderTextureLayout::DEPTH_WRITE: return "depth-write";
    case RenderTextureLayout::DEPTH_READ: return "depth-read";
    default: return "other";
    }
}

class RecordingCommandList : public FakeCommandList {
public:
    explicit RecordingCommandList(const Names& names) : names(names) {}
    // Held by reference: the Names object must outlive the list. Names added after construction
    // appear in later lines, while lines already logged keep their text.
    const Names& names;
    std::vector<std::string> log;

    void add(const std::string& line) { log.push_back(line); }
    static std::string rect(const RenderRect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," + std::to_string(r.bottom);
    }

    // Each recording starts with an empty log, so a test has to read the log before the list is
    // begun again.
    void begin() override {
        FakeCommandList::begin();
        log.clear();
    }
    // One call gives one line, textures first and then buffers. A texture named "t" going to
    // COLOR_WRITE with a buffer "b" for reading gives "barrier t:color b:read". The stages are not
    // logged, and an access other than WRITE counts as a read.
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* buffers, uint32_t bufferCount,
                  const RenderTextureBarrier* textures, uint32_t textureCount) override {
        FakeCommandList::barriers(stages, buffers, bufferCount, textures, textureCount);
        std::string line = "barrier";
        for (uint32_t i = 0; i < textureCount; i++) line += " " + names(textures[i].texture) + ":" + layoutName(textures[i].layout);
        for (uint32_t i = 0; i < bufferCount; i++) {
            line += " " + names(buffers[i].buffer) + (buffers[i].access == RenderBufferAccess::WRITE ? ":write" : ":read");
        }
        add(line);
    }
    // Only the destination is logged; source, size and offsets leave no trace. The base class
    // still receives the whole call.
    void copyBufferRegion(RenderBufferReference dst, RenderBufferReference src, uint64_t size) override {
        FakeCommandList::copyBufferRegion(dst, src, size);
        add("copy " + names(dst.ref));
    }
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override {
        add("dispatch " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z));
    }
    void drawInstanced(uint32_t count, uint32_t, uint32_t first, uint32_t) override {
        add("draw " + std::to_string(count) + " from " + std::to_string(first));
    }
    // Logs the index count and the first index. Instance counts and the signed vertex offset are
    // dropped, so a change in those does not alter the log.
    void drawIndexedInstanced(uint32_t count, uint32_t, uint32_t first, int32_t, uint32_t) override {
        add("draw-indexed " + std::to_string(count) + " from " + std::to_string(first));
    }
    void setPipeline(const RenderPipeline* pipeline) override { add("pipeline " + names(pipeline)); }
    void setComputePipelineLayout(const RenderPipelineLayout*) override { add("compute-layout"); }
    void setComputePushConstants(uint32_t, const void*, uint32_t, uint32_t size) override { add("compute-push " + std::to_string(size)); }
    void setComputeDescriptorSet(RenderDescriptorSet* set, uint32_t index) override {
        add("compute-set " + std::to_string(index) + " " + names(set));
    }
    void setGraphicsPipelineLayout(const RenderPipelineLayout*) override { add("layout"); }
    // A 32-byte block is logged by its first 32-bit word, other blocks by their size: 32 bytes
    // starting with 7 give "push 7", 16 bytes of anything give "push 16". For the 32-byte case the
    // data must be readable as uint32_t.
    void setGraphicsPushConstants(uint32_t, const void* data, uint32_t, uint32_t size) override {
        add("push " + std::to_string(size == 32 ? static_cast<const uint32_t*>(data)[0] : size));
    }
    void setGraphicsDescriptorSet(RenderDescriptorSet* set, uint32_t index) override {
        add("set " + std::to_string(index) + " " + names(set));
    }
    // "index none" means that no view was passed; a view whose buffer is null reads "index null".
    void setIndexBuffer(const RenderIndexBufferView* view) override { add("index " + (view != nullptr ? names(view->buffer.ref) : "none")); }
    // Only the first view is logged, so a call must bring at least one.
    void setVertexBuffers(uint32_t, const RenderVertexBufferView* views, uint32_t, const RenderInputSlot*) override {
        add("vertices " + names(views[0].buffer.ref));
    }
    void setViewports(const RenderViewport*, uint32_t) override { add("viewport"); }
    // Only the first rectangle is logged, and it is read without looking at the count, so at least
    // one is required.
    void setScissors(const RenderRect* rects, uint32_t) override { add("scissor " + rect(rects[0])); }
    void setFramebuffer(const RenderFramebuffer* framebuffer) override { add("framebuffer " + names(framebuffer)); }
    // With a count of zero the rectangles are not touched and may be null. Otherwise the first one
    // stands for them all, and the colour is not logged.
    void clearColor(uint32_t, RenderColor, const RenderRect* rects, uint32_t count) override {
        add(count == 0 ? "clear-color whole" : "clear-color " + rect(rects[0]));
    }
    void clearDepth(bool, bool, float, uint32_t, const RenderRect* rects, uint32_t count) override {
        add(count == 0 ? "clear-depth whole" : "clear-depth " + rect(rects[0]));
    }
};

// Remembers the textures bound into it, in order.
class RecordingDescriptorSet : public FakeDescriptorSet {
public:
    struct Binding {
        uint32_t index;
        const RenderTexture* texture;
    };
    std::vector<Binding> textures;
    // Appends even when the index was bound before, so the vector is a history rather than the
    // current state; the last entry for an index is the one in force. The texture pointers are not
    // owned.
    void setTexture(uint32_t index, const RenderTexture* texture, RenderTextureLayout, const RenderTextureView*) override {
        textures.push_back({index, texture});
    }
};

class RecordingDevice : public FakeRenderDevice {
public:
    // Graphics pipelines made while this is set are null.
    std::atomic<bool> failPipelines{false};

    // Comes back as the base type, so a test has to cast it to RecordingDescriptorSet to read the
    // bound textures.
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc&) override {
        return std::make_unique<RecordingDescriptorSet>();
    }
    std::unique_ptr<RenderShader> createShader(const void*, uint64_t, const char*, RenderShaderFormat) override {
        return std::make_unique<RecordingShader>();
    }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc&) override {
        return std::make_unique<RecordingPipeline>();
    }
    // The flag is read on each call: pipelines made earlier stay usable, and clearing it lets the
    // next call succeed. Compute pipelines ignore it.
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc&) override {
        if (failPipelines) return nullptr;
        return std::make_unique<RecordingPipeline>();
    }
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc&) override {
        return std::make_unique<RecordingLayout>();
    }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc&) override { return std::make_unique<RecordingTexture>(); }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc&) override {
        return std::make_unique<RecordingFramebuffer>();
    }
};

} // namespace tessera_test
