// Recognising a task's microcode: one streamed hash pass over each segment against the database,
// the shared build of the two matching rows, and its family record set up on first use.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "common/guest_memory.hpp"
#include "emulation/gbi.hpp"
#include "emulation/gbi_families.hpp"

namespace Tessera {

GBIManager::GBIManager()
    : database(&programGBIDatabase()),
      rdpSetup(RDPCommands::setupGBI),
      familySetups{nullptr,        nullptr,          F3D::setup,   F3DTri4::setup, F3DColorIndex::setup, F3DIndex5::setup,
                   F3DEX::setup,   F3DEX2::setup,    F3DZEX2::setup, S2DEX::setup, S2DEX2::setup,        L3DEX2::setup} {
    ExtendedGBI::setup();
}

GBIManager::~GBIManager() = default;

namespace {

// The index of the last row whose hash equals the digest of the segment's first row.size bytes,
// or -1. The rows are sorted by size, so every byte is fed once.
int32_t matchSegment(const uint8_t* rdram, uint32_t address, std::span<const GBISegment> rows) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    const uint8_t* cursor = rdram + address;
    uint32_t hashed = 0;
    uint64_t digest = 0;
    int32_t match = -1;
    for (size_t i = 0; i < rows.size(); i++) {
        const GBISegment& row = rows[i];
        if (row.size > hashed) {
            // A prefix that would leave guest memory cannot be this segment's.
            if (uint64_t(address) + row.size > RDRAMWindowSize) break;
            XXH3_64bits_update(&state, cursor, row.size - hashed);
            cursor += row.size - hashed;
            hashed = row.size;
            digest = XXH3_64bits_digest(&state);
        }
        if (row.hash == GBISegment::ProbeHash) {
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(digest), hashed);
        }
        if (row.hash == digest) match = int32_t(i);
    }
    return match;
}

} // namespace

GBI* GBIManager::selectGBI(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress) {
    const int32_t textRow = matchSegment(rdram, textAddress, database->textRows);
    const int32_t dataRow = matchSegment(rdram, dataAddress, database->dataRows);
    if (textRow < 0 || dataRow < 0) {
        std::fprintf(stderr, "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
        detectUCodeName(rdram, dataAddress);
        return nullptr;
    }

    const auto textCandidates = database->textRows[size_t(textRow)].candidateList();
    const auto dataCandidates = database->dataRows[size_t(dataRow)].candidateList();
    const GBIDescriptor* chosen = nullptr;
    for (const GBIDescriptor* candidate : textCandidates) {
        if (std::find(dataCandidates.begin(), dataCandidates.end(), candidate) != dataCandidates.end()) chosen = candidate;
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "Unable to find a GBI that is shared between the text and data segment. Is the GBI database "
                             "configured incorrectly?\n");
        return nullptr;
    }
    // Known builds without an emulated family, and family numbers outside the records, have no
    // command table that could ever end a display list: such a selection fails.
    if (chosen->family <= uint32_t(GBIUCode::RDP) || chosen->family >= GBIFamilyCount) {
        std::fprintf(stderr, "The microcode was recognised, but its family is not emulated. This game is not supported in HLE.\n");
        return nullptr;
    }

    GBI& record = records[chosen->family];
    if (record.family == 0) {
        record.family = chosen->family;
        if (rdpSetup != nullptr) rdpSetup(&record, true);
        if (familySetups[chosen->family] != nullptr) familySetups[chosen->family](&record);
    }
    record.flags = chosen->flags;
    record.pointLighting = chosen->pointLighting;
    return &record;
}

GBI* GBIManager::getRDPGBI() {
    GBI& record = records[uint32_t(GBIUCode::RDP)];
    if (record.family == 0) {
        record.family = uint32_t(GBIUCode::RDP);
        if (rdpSetup != nullptr) rdpSetup(&record, false);
    }
    return &record;
}

GBICommandHandler GBIManager::getExtendedCommandHandler() const { return ExtendedGBI::dispatch; }

void GBIManager::detectUCodeName(const uint8_t* rdram, uint32_t dataAddress) {
    constexpr uint32_t Length = 2048;
    char buffer[Length];
    for (uint32_t k = 0; k < Length; k++) buffer[k] = char(rdram[(dataAddress + k) ^ 3]);

    const std::string_view text(buffer, Length);
    const size_t start = text.find("RSP");
    if (start == std::string_view::npos) return;
    size_t end = start;
    while (end < Length && uint8_t(buffer[end]) > 10) end++;
    const std::string_view name = text.substr(start, end - start);
    std::fprintf(stderr, "Detected name in data: %.*s\n", int(name.size()), name.data());

    auto word = [&](uint32_t offset) { return guestWord(rdram + dataAddress, offset); };
    auto half = [&](uint32_t offset) { return guestHalf(rdram + dataAddress, offset); };
    const bool version2 = name.find("2.") != std::string_view::npos;
    if (name.size() >= 5 && name.find("F3DEX") != std::string_view::npos && version2) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", word(0x410) + half(0x414) + 1);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", uint32_t(half(0x380)));
    }
    if (name.size() >= 5 && name.find("S2DEX") != std::string_view::npos && version2) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", word(0x31C) + half(0x320) + 1);
    }
}

} // namespace Tessera
