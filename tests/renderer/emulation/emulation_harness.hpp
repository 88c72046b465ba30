// The test bench of the display-list emulation: one 512 MiB guest-memory window, recording
// fakes of the GPU-side neighbours, and an emulation state set up with an interpreter over them.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
// The high byte goes first in guest order: 0x1234 at 0x1000 puts 0x12 at window offset 0x1003 and
// 0x34 at 0x1002. Each byte is placed separately, so the address may be unaligned.
inline void storeHalf(uint32_t address, uint16_t value) {
    storeByte(address, uint8_t(value >> 8));
    storeByte(address + 1, uint8_t(value));
}
// 0x11223344 at 0x1000 leaves the bytes 44 33 22 11 in the window, which is how a little-endian
// host holds that word. On such a host a plain copy to a multiple of 4 gives the same result.
inline void storeWord(uint32_t address, uint32_t value) {
    storeHalf(address, uint16_t(value >> 16));
    storeHalf(address + 2, uint16_t(value));
}
// Copied as a host word without the byte placement of storeByte, so the address must be a multiple
// of 4 to agree with the other stores.
inline void storeFloat(uint32_t address, float value) { std::memcpy(guestMemory() + address, &value, 4); }
// One display-list command as RDRAM holds it.
inline void storeCommand(uint32_t address, uint32_t w0, uint32_t w1) {
    // Both words are copied in host order, so the address must be a multiple of 4. A command takes
    // 8 bytes, which is the step from one command to the next.
    std::memcpy(guestMemory() + address, &w0, 4);
    std::memcpy(guestMemory() + address + 4, &w1, 4);
}

// Every call of the fakes, in order.
struct CallLog {
    // An entry is the call's name followed by selected arguments, with numbers in decimal. Tests
    // compare whole entries, so changing the wording or spacing in a fake breaks them. Tests clear
    // this list to look at one step alone.
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
};

// The same workload is handed out each time and no queue moves on, so what the state writes is
// what the bench reads back.
class FakeWorkloadQueue : public Tessera::WorkloadQueueInterface {
public:
    Tessera::Workload& writeWorkload() override { return workload; }
    Tessera::Workload workload;
};

// Setters keep their value for the test to read and also log it, so both the result and the order
// of calls can be checked.
class FakeRenderTargetManager : public Tessera::RenderTargetManagerInterface {
public:
    explicit FakeRenderTargetManager(CallLog& log) : log(log) {}
    // The whole pattern is stored and returned by multisampling(), while the log entry carries
    // only the sample count.
    void setMultisampling(const kiln::RenderMultisampling& value) override {
        samples = value;
        log.add("targets.setMultisampling " + std::to_string(value.sampleCount));
    }
    void setHighPrecision(bool value) override {
        highPrecision = value;
        log.add(std::string("targets.setHighPrecision ") + (value ? "1" : "0"));
    }
    // There are no targets to destroy, so the stored pattern and precision stay as they were.
    void destroyAll() override { log.add("targets.destroyAll"); }
    const kiln::RenderMultisampling& multisampling() const override { return samples; }

    CallLog& log;
    kiln::RenderMultisampling samples;
    bool highPrecision = false;
};

// Holds no framebuffers; clearing it leaves only a log entry, which shows when it happened
// relative to the other fakes.
class FakeFramebufferCache : public Tessera::RenderFramebufferCacheInterface {
public:
    explicit FakeFramebufferCache(CallLog& log) : log(log) {}
    void clear() override { log.add("cache.clear"); }
    CallLog& log;
};

// Keeps no dummy targets of its own, so the release can be seen only in the log.
class FakeFramebufferRenderer : public Tessera::FramebufferRendererInterface {
public:
    explicit FakeFramebufferRenderer(CallLog& log) : log(log) {}
    void releaseDummyTargets() override { log.add("renderer.releaseDummyTargets"); }
    CallLog& log;
};

// The destructor logs, which lets a test see at what point its owner lets go of the target. The
// log must therefore outlive it.
class FakeRenderTarget : public Tessera::RenderTargetInterface {
public:
    explicit FakeRenderTarget(CallLog& log) : log(log) {}
    ~FakeRenderTarget() override { log.add("target.destroyed"); }
    CallLog& log;
};

// The display-list side's framebuffers: a book by address with the manager's get, overlap and
// timestamp rules, and scripted answers for tiles, tile copies and TMEM regions.
class FakeFramebufferManager : public Tessera::FramebufferManagerInterface {
public:
    explicit FakeFramebufferManager(CallLog& log) : log(log) {}

    Tessera::Framebuffer* get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) override;
    Tessera::Framebuffer* find(uint32_t address) override;
    Tessera::Framebuffer* findMostRecentOverlapping(uint32_t start, uint32_t end) override;
    void markOverlappingFramebuffers(const Tessera::Framebuffer* framebuffer, uint32_t start, uint32_t end) override;
    // The counter is raised before it is returned, so the first stamp is 1 and later ones are
    // larger. This class does not put the stamp into a framebuffer, although
    // findMostRecentOverlapping reads it from there.
    uint64_t nextWriteTimestamp() override { return ++writeTimestamp; }
    // No method of this fake changes the number; a test that needs a new generation sets the
    // field.
    uint64_t getGeneration() const override { return generation; }
    bool makeFramebufferTile(const Tessera::Framebuffer* framebuffer, uint32_t start, uint32_t end, uint32_t width, uint32_t rows,
                             Tessera::FramebufferTile& tile) override;
    uint64_t findTileCopyId(uint32_t width, uint32_t height) override;
    void insertRegionsTMEM(uint32_t framebufferAddress, uint32_t tmemAddress, uint32_t size, uint32_t mask, bool split,
                           bool fromFramebufferArea, std::vector<Tessera::RegionTMEM*>* out) override;
    void discardRegionsTMEM(uint32_t tmemAddress, uint32_t size, uint32_t mask) override;
    void resetRegionsTMEMOverlap() override { log.add("resetRegionsTMEMOverlap"); }
    Tessera::TMEMTileCopy checkRegionsTMEM(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t siz, uint8_t fmt,
                                           bool tlut, uint8_t palette) override;
    // A reference to the stored map is returned, so entries added by the caller are still there at
    // the next call and visible to the test.
    std::unordered_map<uint64_t, uint64_t>& reinterpretations() override { return reinterpretationMap; }
    void logRAMChanges(Tessera::RDRAMChangeLog& changeLog, const uint8_t* rdram, uint32_t framebufferPairIndex) override;
    void hashRAMChanges(const uint8_t* rdram, std::vector<Tessera::Framebuffer*>& changed, bool storeHashes) override;
    void uploadRAM(Tessera::RenderWorker* worker, const std::vector<Tessera::Framebuffer*>& framebuffers,
                   Tessera::TemporaryTexturePoolInterface* pool, const uint8_t* rdram, bool discard,
                   std::vector<Tessera::FramebufferOperation>& operations, std::vector<uint32_t>& discards,
                   Tessera::ShaderLibrary* shaderLibrary) override;
    void discardFramebuffers(const std::vector<uint32_t>& addresses) override;

    CallLog& log;
    // Two properties of std::map matter here: elements keep their place when others are added, so
    // returned pointers hold, and iteration runs by ascending address, which fixes the order of
    // ties and of logged snapshots.
    std::map<uint32_t, Tessera::Framebuffer> framebuffers;
    uint64_t writeTimestamp = 0;
    uint64_t generation = 0;
    uint64_t nextTileCopyId = 1;
    std::unordered_map<uint64_t, uint64_t> reinterpretationMap;
    // A deque because insertRegionsTMEM hands out pointers to its elements; a vector could move
    // them when it grows.
    std::deque<Tessera::RegionTMEM> regions;
    // Scripted answers: the tile of every makeFramebufferTile (none: no tile), the tile copy that
    // checkRegionsTMEM reports, the framebuffers the CPU changed and those it rewrote whole.
    std::optional<Tessera::FramebufferTile> scriptedTile;
    // Default-constructed until a test sets it, and then returned for each query until it is
    // changed.
    Tessera::TMEMTileCopy scriptedCopy;
    std::vector<uint32_t> changedAddresses;
    std::set<uint32_t> rewrittenAddresses;
};

// Hashes tiles as the texture cache does (current TMEM hash version, raw TMEM ranges), so that
// replayed tiles carry real hashes.
class FakeTextureLoadDumper : public Tessera::TextureLoadDumperInterface {
public:
    explicit FakeTextureLoadDumper(CallLog& log) : log(log) {}
    uint64_t dumpTMEMLoad(const Tessera::TextureDumpContext& context, const Tessera::DrawCallTile& tile, Tessera::TextureCache*,
                          Tessera::Workload&, uint16_t width, uint16_t height, uint32_t tlut) override;
    uint64_t dumpRDRAMLoad(const Tessera::TextureDumpContext& context, const Tessera::DrawCallTile& tile, Tessera::TextureCache*,
                           Tessera::Workload&, uint16_t offset, uint16_t length, uint16_t width, uint16_t height,
                           uint32_t tlut) override;
    void dumpKnownHash(const Tessera::TextureDumpContext&, Tessera::TextureCache*, Tessera::Workload&, uint16_t width,
                       uint16_t height, uint64_t hash) override;
    // Not logged. The answer depends only on the hashes a test has put into the set, so with an
    // empty set there are no replacements.
    bool hasReplacement(Tessera::TextureCache*, uint64_t hash) override { return replacements.count(hash) != 0; }

    CallLog& log;
    std::set<uint64_t> replacements;
};

// Estimates nothing and leaves the projection alone; only the first of the four light words
// reaches the log, so lights that differ in the others look the same there.
class FakeLightEstimator : public Tessera::LightEstimatorInterface {
public:
    explicit FakeLightEstimator(CallLog& log) : log(log) {}
    void estimateLight(Tessera::Projection&, const uint32_t (&light)[4], bool skipPointLights) override {
        log.add("estimateLight " + std::to_string(light[0]) + (skipPointLights ? " skip-points" : ""));
    }
    void estimateAmbientLight(Tessera::Projection&, const uint32_t (&light)[4]) override {
        log.add("estimateAmbientLight " + std::to_string(light[0]));
    }
    CallLog& log;
};

// Each create call logs itself, which makes the order of set-up testable, and gives ownership of
// the new object to the caller. For the fakes that tests inspect, a plain pointer is kept as well.
class FakeComponentFactory : public Tessera::EmulationComponentFactory {
public:
    explicit FakeComponentFactory(CallLog& log) : log(log) {}
    std::unique_ptr<Tessera::TextureLoadDumperInterface> createTextureLoadDumper() override {
        log.add("create dumper");
        auto created = std::make_unique<FakeTextureLoadDumper>(log);
        // The pointer is taken before ownership passes on. It is valid only while the new owner
        // keeps the object, and another create call replaces it.
        dumper = created.get();
        return created;
    }
    std::unique_ptr<Tessera::FramebufferManagerInterface> createFramebufferManager() override {
        log.add("create framebuffers");
        auto created = std::make_unique<FakeFramebufferManager>(log);
        framebuffers = created.get();
        return created;
    }
    // The interface class itself is instantiated, so the pool does what its base methods do and
    // its calls do not appear in the log.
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
    // As with the pool, the plain interface class stands in, and only its creation is logged.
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
    // Only the sample count is filled in. The request for custom sample locations has no effect on
    // the pattern and shows up just as "custom" or "fixed" in the log.
    kiln::RenderMultisampling multisamplingPattern(uint32_t sampleCount, bool customSampleLocations) override {
        log.add("pattern " + std::to_string(sampleCount) + (customSampleLocations ? " custom" : " fixed"));
        kiln::RenderMultisampling pattern;
        pattern.sampleCount = sampleCount;
        return pattern;
    }
    // Not logged; a test sets the flag before calling setup, which passes the answer on to the
    // render target manager.
    bool highPrecisionColor(const Tessera::ShaderLibrary*) override { return highPrecision; }
    std::unique_ptr<Tessera::LightEstimatorInterface> createLightEstimator() override {
        log.add("create light estimator");
        return std::make_unique<FakeLightEstimator>(log);
    }
    // The callback runs at once on the calling thread, so the context has to live only for the
    // length of this call. Whatever it logs lands between the two worker entries.
    void recordOnWorker(Tessera::RenderWorker*, void (*record)(void*), void* context) override {
        log.add("worker begin");
        record(context);
        log.add("worker executed");
    }

    CallLog& log;
    FakeRenderTargetManager* targets = nullptr;
    FakeFramebufferManager* framebuffers = nullptr;
    FakeTextureLoadDumper* dumper = nullptr;
    bool highPrecision = false;
};

// The F3D family's constants on a record of its own, for driving the RSP without a database.
Tessera::GBI f3dConstantsGBI();

// Members are built in the order they are declared, and that order matters: the log comes before
// the factory that refers to it. The state and the external record hold addresses of other
// members, so a bench must stay where it was made and must not be copied.
struct Bench {
    Bench();
    ~Bench();

    Tessera::Workload& workload() { return queue.workload; }
    // A draw call with triangles waiting to be closed, and the count of draw calls closed.
    void pendTriangles(uint32_t count) { state.drawCall.triangleCount = count; }
    // To learn whether an operation closes the pending draw, a test calls pendTriangles, runs the
    // operation and compares this count before and after.
    uint32_t flushes() const { return queue.workload.drawCallCount; }
    // The pointer is set when setup creates the manager, which the constructor has already done.
    // It leads to the object the state uses, so scripted answers take effect at once.
    FakeFramebufferManager& framebuffers() { return *factory.framebuffers; }
    // How often the log holds exactly this entry.
    size_t logged(const std::string& entry) const;
    Tessera::RSP& rsp() { return *state.rsp; }
    Tessera::DrawData& drawData() { return queue.workload.drawData; }

    // Static because the state takes a plain function without a context argument. The count is
    // shared by all benches and set to zero by each new one, so two benches alive together would
    // mix their counts.
    static int interruptChecks;
    static void countInterruptCheck() { interruptChecks++; }

    // The state works on this variable through its address, so a test can read raised interrupt
    // bits here directly.
    uint32_t miRegister = 0;
    // The external record points to these configurations. A test changes them in place and then
    // calls setup or updateMultisampling to have the change applied.
    Tessera::UserConfiguration userConfig;
    Tessera::EmulatorConfiguration emulatorConfig;
    Tessera::EnhancementConfiguration enhancementConfig;
    CallLog log;
    FakeWorkloadQueue queue;
    FakeComponentFactory factory{log};
    Tessera::GBI gbi = f3dConstantsGBI();
    Tessera::DisplayListInterpreter interpreter;
    Tessera::EmulationState state;
    // Kept as a member so that a test can call setup a second time with the same pointers.
    Tessera::EmulationState::External external;
};

} // namespace harness
