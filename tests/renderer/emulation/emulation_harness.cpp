// The test bench's guest window, fakes and set-up.
#include "emulation_harness.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include "platform/memory.hpp"
#include "textures/emulation_texture_dumper.hpp"
#include "textures/texture_cache.hpp"

namespace harness {

// The window is reserved on the first call and the same pointer is returned afterwards; the static
// local makes that first call thread-safe. Nothing releases it, so it lives as long as the
// process, and bytes one test writes are still there for the next unless they are cleared.
uint8_t* guestMemory() {
    static uint8_t* const window = [] {
        void* reservation = platform::reserve_address_space(Tessera::RDRAMWindowSize);
        // Reserving yields address space only; the protect call is what makes it readable and
        // writable. If either fails the process aborts, because no caller checks for a null
        // window.
        if (reservation == nullptr || !platform::protect(reservation, Tessera::RDRAMWindowSize, platform::Protection::ReadWrite)) {
            std::fprintf(stderr, "The guest window of the tests could not be reserved.\n");
            std::abort();
        }
        return static_cast<uint8_t*>(reservation);
    }();
    return window;
}

// There is no range check here: address + length must not pass the end of the window.
void clearGuest(uint32_t address, uint32_t length) { std::memset(guestMemory() + address, 0, length); }

// Only the family and the constants below are filled in; the other fields keep whatever a
// default-constructed record holds.
Tessera::GBI f3dConstantsGBI() {
    using Tessera::GBIConstant;
    Tessera::GBI gbi;
    gbi.family = uint32_t(Tessera::GBIUCode::F3D);
    // The zero entries name the absence of a bit: model-view is "not projection", multiply is "not
    // load", no-push is "not push". A projection load without push is therefore 0x1 | 0x2 | 0x0 =
    // 0x3. Cull-both is the two cull bits together, 0x1000 | 0x2000 = 0x3000.
    gbi.constants = Tessera::GBIConstantMap{
        {GBIConstant::MatrixModelView, 0x0},       {GBIConstant::MatrixProjection, 0x1},  {GBIConstant::MatrixMultiply, 0x0},
        {GBIConstant::MatrixLoad, 0x2},            {GBIConstant::MatrixNoPush, 0x0},      {GBIConstant::MatrixPush, 0x4},
        {GBIConstant::GeometryTextureEnable, 0x2}, {GBIConstant::GeometrySmoothShading, 0x200},
        {GBIConstant::GeometryCullFront, 0x1000},  {GBIConstant::GeometryCullBack, 0x2000},
        {GBIConstant::GeometryCullBoth, 0x3000}};
    return gbi;
}

// Indexing the map creates the entry on first use, so the result is not null. The pointer stays
// valid while other framebuffers are added, until discardFramebuffers erases this address.
Tessera::Framebuffer* FakeFramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    Tessera::Framebuffer& f = framebuffers[address];
    // Both flags must be worked out before width and siz are overwritten below. A new entry is
    // compared with the default values of its fields.
    f.widthChanged = f.width != width;
    f.sizChanged = f.siz != siz;
    uint32_t h = height;
    if (!f.widthChanged && !f.sizChanged) {
        // With an unchanged shape the height only grows: asking for 240 rows and then for 200
        // keeps 240. A new width or siz starts again from the requested height and forgets the
        // loaded rows.
        h = std::max(f.maxHeight, height);
    } else {
        f.loadedRows = 0;
    }
    f.maxHeight = f.height = h;
    f.siz = siz;
    f.width = width;
    f.addressStart = address;
    // The end is exclusive. It is computed after siz is stored, so a row size that depends on siz
    // uses the new one. For example, 240 rows of 640 bytes at 0x100000 end at 0x125800.
    f.addressEnd = address + f.imageRowBytes(width) * h;
    log.add("get " + std::to_string(address) + " " + std::to_string(siz) + " " + std::to_string(width) + " " + std::to_string(height));
    return &f;
}

// Looks up without creating: an unknown address gives null, where get would add an entry.
Tessera::Framebuffer* FakeFramebufferManager::find(uint32_t address) {
    const auto it = framebuffers.find(address);
    return it == framebuffers.end() ? nullptr : &it->second;
}

Tessera::Framebuffer* FakeFramebufferManager::findMostRecentOverlapping(uint32_t start, uint32_t end) {
    Tessera::Framebuffer* found = nullptr;
    for (auto& [address, f] : framebuffers) {
        // Both ranges are half-open, so one that ends at 0x200 does not overlap one that starts
        // there. With equal timestamps the >= lets the later entry win, which is the higher
        // address because the map is walked in ascending order.
        if (start < f.addressEnd && f.addressStart < end && (found == nullptr || f.lastWriteTimestamp >= found->lastWriteTimestamp)) {
            found = &f;
        }
    }
    return found;
}

void FakeFramebufferManager::markOverlappingFramebuffers(const Tessera::Framebuffer* framebuffer, uint32_t start, uint32_t end) {
    for (auto& [address, f] : framebuffers) {
        // The framebuffer itself is left out by comparing pointers, not addresses, so the caller
        // has to pass the object that get or find returned, not a copy. The flag is only raised
        // here; get does not lower it again.
        if (&f != framebuffer && start < f.addressEnd && f.addressStart < end) f.overwritten = true;
    }
}

// The request is logged before it is answered, so refused requests show up too. Without a scripted
// tile the output is left untouched. The framebuffer must not be null, since its start address
// goes into the log.
bool FakeFramebufferManager::makeFramebufferTile(const Tessera::Framebuffer* framebuffer, uint32_t start, uint32_t end, uint32_t width,
                                                 uint32_t rows, Tessera::FramebufferTile& tile) {
    log.add("makeFramebufferTile " + std::to_string(framebuffer->addressStart) + " " + std::to_string(start) + " " +
            std::to_string(end) + " " + std::to_string(width) + " " + std::to_string(rows));
    if (!scriptedTile) return false;
    tile = *scriptedTile;
    return true;
}

// The size is logged but plays no part in the id: two calls with the same size get two different
// ids, counting up from 1.
uint64_t FakeFramebufferManager::findTileCopyId(uint32_t width, uint32_t height) {
    log.add("findTileCopyId " + std::to_string(width) + " " + std::to_string(height));
    return nextTileCopyId++;
}

void FakeFramebufferManager::insertRegionsTMEM(uint32_t framebufferAddress, uint32_t tmemAddress, uint32_t size, uint32_t mask,
                                               bool split, bool fromFramebufferArea, std::vector<Tessera::RegionTMEM*>* out) {
    log.add("insertRegionsTMEM " + std::to_string(framebufferAddress) + " " + std::to_string(tmemAddress) + " " +
            std::to_string(size) + " " + std::to_string(mask) + (split ? " split" : "") + (fromFramebufferArea ? " area" : ""));
    // The caller's list is emptied first, so it holds only the regions of this call. Its pointers
    // lead into the regions deque, where adding at the end does not move existing elements.
    if (out != nullptr) out->clear();
    // A split load makes a second region 256 above the first. With address 300, mask 255 and size
    // 8, the regions are [44, 52) and, when split, [300, 308). Only the start is masked, so the
    // end may lie beyond the mask.
    for (uint32_t base : {0u, 256u}) {
        if (base != 0 && !split) break;
        Tessera::RegionTMEM region;
        region.startTMEM = base + (tmemAddress & mask);
        region.endTMEM = region.startTMEM + size;
        region.tile.address = framebufferAddress;
        region.fromFramebufferArea = fromFramebufferArea;
        regions.push_back(region);
        if (out != nullptr) out->push_back(&regions.back());
    }
}

// Only the call is recorded; the regions already in the deque stay there.
void FakeFramebufferManager::discardRegionsTMEM(uint32_t tmemAddress, uint32_t size, uint32_t mask) {
    log.add("discardRegionsTMEM " + std::to_string(tmemAddress) + " " + std::to_string(size) + " " + std::to_string(mask));
}

// The scripted copy is returned whatever range is asked for; the inserted regions are not
// consulted.
Tessera::TMEMTileCopy FakeFramebufferManager::checkRegionsTMEM(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t siz,
                                                               uint8_t fmt, bool tlut, uint8_t palette) {
    log.add("checkRegionsTMEM " + std::to_string(tmemStart) + " " + std::to_string(tmemEnd) + " " + std::to_string(lineWidth) + " " +
            std::to_string(siz) + " " + std::to_string(fmt) + (tlut ? " tlut " : " ") + std::to_string(palette));
    return scriptedCopy;
}

void FakeFramebufferManager::logRAMChanges(Tessera::RDRAMChangeLog& changeLog, const uint8_t*, uint32_t framebufferPairIndex) {
    log.add("logRAMChanges " + std::to_string(framebufferPairIndex));
    // An empty snapshot per framebuffer, so that tests see which log was written.
    for (const auto& entry : framebuffers) changeLog.add(framebufferPairIndex, entry.first, nullptr, 0);
}

// No memory is hashed: the test names the changed addresses. Those without a framebuffer are
// skipped, results are appended to what the caller's list already holds, and the same addresses
// are reported again on the next call.
void FakeFramebufferManager::hashRAMChanges(const uint8_t*, std::vector<Tessera::Framebuffer*>& changed, bool storeHashes) {
    log.add(std::string("hashRAMChanges") + (storeHashes ? " store" : ""));
    for (uint32_t address : changedAddresses) {
        if (Tessera::Framebuffer* f = find(address)) changed.push_back(f);
    }
}

void FakeFramebufferManager::uploadRAM(Tessera::RenderWorker*, const std::vector<Tessera::Framebuffer*>& list,
                                       Tessera::TemporaryTexturePoolInterface*, const uint8_t*, bool discard,
                                       std::vector<Tessera::FramebufferOperation>& operations, std::vector<uint32_t>& discards,
                                       Tessera::ShaderLibrary*) {
    log.add(std::string("uploadRAM") + (discard ? " discard" : ""));
    // Only the operations are emptied here; discards are added to whatever the caller's list
    // already contains.
    operations.clear();
    uint64_t textureId = 100;
    for (Tessera::Framebuffer* f : list) {
        // A framebuffer is discarded only when the caller allows it and the test marked it as
        // rewritten. Discarded ones use up no texture id: for A, B, C with B rewritten, A is
        // written with 100, C with 101, and B goes to the discards.
        if (discard && rewrittenAddresses.count(f->addressStart)) {
            discards.push_back(f->addressStart);
        } else {
            operations.push_back(Tessera::FramebufferOperation::makeWriteChanges(f->addressStart, textureId++));
        }
    }
}

// Erasing destroys the framebuffer, so pointers to it from get or find must not be used
// afterwards. An address not in the map is still logged, but erases nothing.
void FakeFramebufferManager::discardFramebuffers(const std::vector<uint32_t>& addresses) {
    for (uint32_t address : addresses) {
        log.add("discardFramebuffer " + std::to_string(address));
        framebuffers.erase(address);
    }
}

// The hash is computed from the TMEM bytes in the context, so two loads with the same bytes and
// the same parameters get the same hash.
uint64_t FakeTextureLoadDumper::dumpTMEMLoad(const Tessera::TextureDumpContext& context, const Tessera::DrawCallTile& tile,
                                             Tessera::TextureCache*, Tessera::Workload&, uint16_t width, uint16_t height,
                                             uint32_t tlut) {
    log.add("dumpTMEMLoad " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(tlut));
    return Tessera::TextureCache::hashTMEM(context.tmem, Tessera::EmulationTextureDumper::loadTileOf(tile.tile), width, height, tlut,
                                           Tessera::TextureCache::CurrentHashVersion);
}

// Only the byte range decides the hash. Width, height and palette are neither used nor logged.
uint64_t FakeTextureLoadDumper::dumpRDRAMLoad(const Tessera::TextureDumpContext& context, const Tessera::DrawCallTile&,
                                              Tessera::TextureCache*, Tessera::Workload&, uint16_t offset, uint16_t length,
                                              uint16_t, uint16_t, uint32_t) {
    log.add("dumpRDRAMLoad " + std::to_string(offset) + " " + std::to_string(length));
    return Tessera::TextureCache::hashRawTMEM(context.tmem, offset, length);
}

void FakeTextureLoadDumper::dumpKnownHash(const Tessera::TextureDumpContext&, Tessera::TextureCache*, Tessera::Workload&,
                                          uint16_t width, uint16_t height, uint64_t hash) {
    log.add("dumpKnownHash " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(hash));
}

// Entries are compared as whole strings, so asking for "uploadRAM" does not count "uploadRAM
// discard".
size_t Bench::logged(const std::string& entry) const {
    size_t count = 0;
    for (const std::string& call : log.calls) count += call == entry ? 1 : 0;
    return count;
}

int Bench::interruptChecks = 0;

// The state gets the address of the bench's own register and a static callback. The external
// record must be complete before setup, because setup creates its objects through the factory
// named there.
Bench::Bench() : state(guestMemory(), &miRegister, &Bench::countInterruptCheck) {
    // The low 16 MiB that segmented addresses reach, and the window's last page.
    clearGuest(0, 0x1000000);
    // Memory between the two cleared ranges keeps what earlier tests wrote; a test that uses it
    // has to clear it itself.
    clearGuest(Tessera::RDRAMWindowSize - 0x1000, 0x1000);
    interruptChecks = 0;
    interpreter.setEmulationState(&state);
    external.interpreter = &interpreter;
    external.workloadQueue = &queue;
    external.emulatorConfig = &emulatorConfig;
    external.enhancementConfig = &enhancementConfig;
    external.userConfig = &userConfig;
    external.components = &factory;
    state.setup(external);
    // The RSP and the interpreter are given the same record, so both work with the same constants.
    state.rsp->setGBI(&gbi);
    interpreter.currentGBI = &gbi;
}

// Members go in reverse order of declaration, so the state is destroyed before the log. A fake
// render target that the state still owns can then write its last entry.
Bench::~Bench() = default;

} // namespace harness
