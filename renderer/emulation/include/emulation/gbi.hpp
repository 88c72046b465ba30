// Microcode families (GBIs), the compiled-in database of known microcode builds and the manager
// that recognises a task's microcode by hashing prefixes of its text and data segments.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include "emulation/display_list.hpp"

namespace Tessera {

class EmulationState;

// The family number, also the index of its record in the manager.
enum class GBIUCode : uint32_t {
    Unsupported = 0, // known builds without a family setup
    RDP = 1,         // the raw RDP command table
    F3D = 2,
    F3DTri4 = 3,
    F3DColorIndex = 4,
    F3DIndex5 = 5,
    F3DEX = 6,
    F3DEX2 = 7,
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
};
inline constexpr uint32_t GBIFamilyCount = 12;

struct GBIFlags {
    uint8_t lite = 0;
    uint8_t noNearClipping = 0;
    uint8_t rejection = 0;
    uint8_t hVariant = 0;
    friend bool operator==(const GBIFlags&, const GBIFlags&) = default;
};

// Keys of a family's constant map.
enum class GBIConstant : uint32_t {
    MatrixModelView = 0,
    MatrixProjection = 1,
    MatrixMultiply = 2,
    MatrixLoad = 3,
    MatrixNoPush = 4,
    MatrixPush = 5,
    GeometryTextureEnable = 6,
    GeometrySmoothShading = 7,
    GeometryCullFront = 8,
    GeometryCullBack = 9,
    GeometryCullBoth = 10,
};
inline constexpr uint32_t GBIConstantCount = 11;

// The family's bit values per key; a key the family does not define reads as 0.
class GBIConstantMap {
public:
    GBIConstantMap() = default;
    GBIConstantMap(std::initializer_list<std::pair<GBIConstant, uint32_t>> entries) {
        for (const auto& [key, value] : entries) set(key, value);
    }
    void set(GBIConstant key, uint32_t value) {
        values[uint32_t(key)] = value;
        defined[uint32_t(key)] = true;
    }
    uint32_t get(GBIConstant key) const { return values[uint32_t(key)]; }
    bool contains(GBIConstant key) const { return defined[uint32_t(key)]; }

private:
    uint32_t values[GBIConstantCount] = {};
    bool defined[GBIConstantCount] = {};
};

using GBICallback = void (*)(EmulationState* state);

// One family record: its command table, constants and load callbacks.
struct GBI {
    uint32_t family = 0; // 0 until the record is set up
    GBICallback taskStartCallback = nullptr;
    GBICallback loadCallback = nullptr;
    GBICommandHandler handlers[256] = {};
    GBIConstantMap constants;
    GBIFlags flags;
    uint8_t pointLighting = 0;
};

// One known microcode build.
struct GBIDescriptor {
    uint32_t family;
    GBIFlags flags;
    uint8_t pointLighting;
};
inline constexpr size_t GBIDescriptorCount = 110;

// One row of a database table: the XXH3-64 of the first `size` bytes of a segment and the builds
// that have that prefix, in their fixed order.
struct GBISegment {
    static constexpr uint32_t MaxCandidates = 3;
    // A probe row prints the digest and length reached when the scan gets to it.
    static constexpr uint64_t ProbeHash = 0xFFFFFFFFFFFFFFFFull;

    uint32_t size;
    uint64_t hash;
    const GBIDescriptor* candidates[MaxCandidates];
    uint32_t candidateCount;

    std::span<const GBIDescriptor* const> candidateList() const { return {candidates, candidateCount}; }
};

// The two tables a selection searches, each sorted by size, ascending.
struct GBIDatabase {
    std::span<const GBISegment> textRows;
    std::span<const GBISegment> dataRows;
};

// gbi_database.cpp: the compiled-in database, sorted on first use.
const GBIDatabase& builtInGBIDatabase();
std::span<const GBIDescriptor> builtInGBIDescriptors();
// gbi_program_database.cpp: the database every manager starts with, the compiled-in one. It is
// the only definition in its file, so that a test program can link its own in its place.
const GBIDatabase& programGBIDatabase();

class GBIManager {
public:
    GBIManager();
    ~GBIManager();
    GBIManager(const GBIManager&) = delete;
    GBIManager& operator=(const GBIManager&) = delete;

    // The record of the family whose build both segments belong to, or null. The addresses are
    // RDRAM offsets already masked with 0xFFFFF8.
    GBI* selectGBI(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress);
    // Record 1, set up on first use with the raw RDP commands.
    GBI* getRDPGBI();
    GBICommandHandler getExtendedCommandHandler() const;
    // Diagnostic after a failed match: what the data segment says about the microcode.
    static void detectUCodeName(const uint8_t* rdram, uint32_t dataAddress);

    GBI records[GBIFamilyCount];
    // The tables searched: the program's database unless replaced.
    const GBIDatabase* database;
    // How a record is filled the first time its family is selected: the RDP commands, then the
    // family's own setup (none for families 0 and 1).
    using RDPSetup = void (*)(GBI* gbi, bool displayList);
    using FamilySetup = void (*)(GBI* gbi);
    RDPSetup rdpSetup;
    FamilySetup familySetups[GBIFamilyCount];
};

} // namespace Tessera
