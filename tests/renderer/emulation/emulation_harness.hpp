// The test bench of the display-list emulation: one 512 MiB guest-memory window, recording
// fakes of the GPU-side neighbours, and an emulation state set up with an interpreter over them.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/guest_memory.hpp"
#include "common/workload.hpp"
#include "emulation/emulation_state.hpp"
#include "emulation/gbi.hpp"
#include "emulation/interpreter.hpp"
#include "emulation/neighbours.hpp"

namespace harness {

// The guest window, reserved once per process; tests clear what they use.
uint8_t* guestMemory();
// Zeroes [address, address + length) of the window.
void clearGuest(uint32_t address, uint32_t length);

// Guest stores in guest (big-endian) order over host-order words.
inline void storeByte(uint32_t address, uint8_t value) { guestMemory()[address ^ 3] = value; }
inline void storeHalf(uint32_t address, uint16_t value) {
    storeByte(address, uint8_t(value >> 8));
    storeByte(address + 1, uint8_t(value));
}
inline void storeWord(uint32_t address, uint32_t value) {
    storeHalf(address, uint16_t(value >> 16));
    storeHalf(address + 2, uint16_t(value));
}
inline void storeFloat(uint32_t address, float value) { std::memcpy(guestMemory() + address, &value, 4); }
// One display-list command as RDRAM holds it.
inline void storeCommand(uint32_t address, uint32_t w0, uint32_t w1) {
    std::memcpy(guestMemory() + address, &w0, 4);
    std::memcpy(guestMemory() + address + 4, &w1, 4);
}

// Every call of the fakes, in order.
struct CallLog {
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
};

class FakeWorkloadQueue : public Tessera::WorkloadQueueInterface {
public:
    Tessera::Workload& writeWorkload() override { return workload; }
    Tessera::Workload workload;
};

class FakeRenderTargetManager : public Tessera::RenderTargetManagerInterface {
public:
    explicit FakeRenderTargetManager(CallLog& log) : log(log) {}
    void setMultisampling(const kiln::RenderMultisampling& value) override {
        samples = value;
        log.add("targets.setMultisampling " + std::to_string(value.sampleCount));
    }
    void setHighPrecision(bool value) override {
        highPrecision = value;
        log.add(std::string("targets.setHighPrecision ") + (value ? "1" : "0"));
    }
    void destroyAll() override { log.add("targets.destroyAll"); }
    const kiln::RenderMultisampling& multisampling() const override { return samples; }

    CallLog& log;
    kiln::RenderMultisampling samples;
    bool highPrecision = false;
};

class FakeFramebufferCache : public Tessera::RenderFramebufferCacheInterface {
public:
    explicit FakeFramebufferCache(CallLog& log) : log(log) {}
    void clear() override { log.add("cache.clear"); }
    CallLog& log;
};

class FakeFramebufferRenderer : public Tessera::FramebufferRendererInterface {
public:
    explicit FakeFramebufferRenderer(CallLog& log) : log(log) {}
    void releaseDummyTargets() override { log.add("renderer.releaseDummyTargets"); }
    CallLog& log;
};

class FakeRenderTarget : public Tessera::RenderTargetInterface {
public:
    explicit FakeRenderTarget(CallLog& log) : log(log) {}
    ~FakeRenderTarget() override { log.add("target.destroyed"); }
    CallLog& log;
};

class FakeComponentFactory : public Tessera::EmulationComponentFactory {
public:
    explicit FakeComponentFactory(CallLog& log) : log(log) {}
    std::unique_ptr<Tessera::TextureLoadDumperInterface> createTextureLoadDumper() override {
        log.add("create dumper");
        return std::make_unique<Tessera::TextureLoadDumperInterface>();
    }
    std::unique_ptr<Tessera::FramebufferManagerInterface> createFramebufferManager() override {
        log.add("create framebuffers");
        return std::make_unique<Tessera::FramebufferManagerInterface>();
    }
    std::unique_ptr<Tessera::TemporaryTexturePoolInterface> createTemporaryTexturePool() override {
        log.add("create pool");
        return std::make_unique<Tessera::TemporaryTexturePoolInterface>();
    }
    std::unique_ptr<Tessera::RenderTargetManagerInterface> createRenderTargetManager() override {
        log.add("create targets");
        auto manager = std::make_unique<FakeRenderTargetManager>(log);
        targets = manager.get();
        return manager;
    }
    std::unique_ptr<Tessera::RSPProcessorInterface> createRSPProcessor(kiln::RenderDevice*) override {
        log.add("create processor");
        return std::make_unique<Tessera::RSPProcessorInterface>();
    }
    std::unique_ptr<Tessera::FramebufferRendererInterface> createFramebufferRenderer(Tessera::RenderWorker*,
                                                                                      Tessera::ShaderLibrary*) override {
        log.add("create renderer");
        return std::make_unique<FakeFramebufferRenderer>(log);
    }
    std::unique_ptr<Tessera::RenderFramebufferCacheInterface> createRenderFramebufferCache(kiln::RenderDevice*) override {
        log.add("create cache");
        return std::make_unique<FakeFramebufferCache>(log);
    }
    kiln::RenderMultisampling multisamplingPattern(uint32_t sampleCount, bool customSampleLocations) override {
        log.add("pattern " + std::to_string(sampleCount) + (customSampleLocations ? " custom" : " fixed"));
        kiln::RenderMultisampling pattern;
        pattern.sampleCount = sampleCount;
        return pattern;
    }
    bool highPrecisionColor(const Tessera::ShaderLibrary*) override { return highPrecision; }

    CallLog& log;
    FakeRenderTargetManager* targets = nullptr;
    bool highPrecision = false;
};

// The F3D family's constants on a record of its own, for driving the RSP without a database.
Tessera::GBI f3dConstantsGBI();

struct Bench {
    Bench();
    ~Bench();

    Tessera::Workload& workload() { return queue.workload; }
    Tessera::RSP& rsp() { return *state.rsp; }
    Tessera::DrawData& drawData() { return queue.workload.drawData; }

    static int interruptChecks;
    static void countInterruptCheck() { interruptChecks++; }

    uint32_t miRegister = 0;
    Tessera::UserConfiguration userConfig;
    Tessera::EmulatorConfiguration emulatorConfig;
    Tessera::EnhancementConfiguration enhancementConfig;
    CallLog log;
    FakeWorkloadQueue queue;
    FakeComponentFactory factory{log};
    Tessera::GBI gbi = f3dConstantsGBI();
    Tessera::DisplayListInterpreter interpreter;
    Tessera::EmulationState state;
    Tessera::EmulationState::External external;
};

} // namespace harness
