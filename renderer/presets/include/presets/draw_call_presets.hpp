// Draw-call presets: the key of a draw call, the mask that says what must agree, the library
// that answers which materials apply to a key (cached by the key's hash), and the editor state
// through which the inspector turns a picked draw call into a new preset.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "presets/draw_attributes.hpp"
#include "presets/material_presets.hpp"
#include "presets/preset_base.hpp"

namespace Tessera {

// The words of a draw call that its key copies.
struct DrawCallWords {
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
};

// What a key reads of one call tile: its TMEM hash (or tile-copy id) and whether it samples a
// framebuffer tile copy.
struct KeyedTile {
    uint64_t hash = 0;
    bool tileCopy = false;
};

// draw_call_key.cpp
// What a draw call looked like, hashed as its 88-byte image (little-endian, zero tail).
struct DrawCallKey {
    static constexpr uint32_t TileSlots = 8;

    std::array<uint64_t, TileSlots> tmemHashes = {};  // in tile order; 0 = no hash in that slot
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint32_t tail = 0;  // always zero; part of the hashed image

    // The key of a draw call: its words and, for each of its first eight tiles that has a TMEM
    // hash and samples no tile copy, that hash in the tile's slot. tileAt(i) gives call tile i as
    // a KeyedTile; tiles past the eighth are not read.
    template <typename TileAt>
    static DrawCallKey fromDrawCall(const DrawCallWords& words, uint32_t tileCount, TileAt&& tileAt) {
        DrawCallKey key;
        key.combineL = words.combineL;
        key.combineH = words.combineH;
        key.otherModeL = words.otherModeL;
        key.otherModeH = words.otherModeH;
        key.geometryMode = words.geometryMode;
        const uint32_t keyedTiles = std::min(tileCount, TileSlots);
        for (uint32_t i = 0; i < keyedTiles; i++) {
            const KeyedTile tile = tileAt(i);
            if (!tile.tileCopy && tile.hash != 0) key.tmemHashes[i] = tile.hash;
        }
        return key;
    }
    static DrawCallKey fromDrawCall(const DrawCallWords& words, std::span<const KeyedTile> tiles);

    // Every non-zero hash of this key is among other's hashes before other's first zero slot.
    bool hashesContainedIn(const DrawCallKey& other) const;
    // XXH3-64 (seed 0) of the key's image.
    uint64_t hash() const;
};

static_assert(sizeof(DrawCallKey) == 88 && std::has_unique_object_representations_v<DrawCallKey>,
              "the key is hashed as its byte image, which must have no padding");

struct DrawCallMask {
    uint32_t otherModeL = 0;    // bits of the other-mode low word that must agree
    uint32_t otherModeH = 0;    // bits of the other-mode high word that must agree
    uint32_t geometryMode = 0;  // bits of the geometry mode that must agree
    uint64_t attribute = 0;     // the tests that apply: Combine, Texture, OtherMode, GeometryMode bits
};

// draw_call_preset.cpp
// Draw calls that look like the key, as far as the mask asks, get the named material.
class PresetDrawCall : public PresetBase {
public:
    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;
    bool matches(const DrawCallKey& drawCall) const;

    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;
};

// draw_call_library.cpp
// The draw-call presets and the lookup cache of their materials. Each distinct key hash is
// matched against the presets once, at its first lookup; the answer is kept for the library's
// life (presets and materials are taken as fixed once a key has been resolved).
class DrawCallLibrary {
public:
    // The material-list indices that apply to the key, in preset name order; a material named by
    // several matching presets appears once per preset. The span stays valid until the next
    // lookup of a key not seen before.
    std::span<const uint32_t> findMaterials(const DrawCallKey& key, const PresetLibrary<PresetMaterial>& materialLibrary);
    // Applies the materials that findMaterials answered, in order, a later one overwriting what
    // an earlier one set (see applyMaterial).
    void applyMaterials(std::span<const uint32_t> materialIndices, const PresetLibrary<PresetLights>& lightLibrary,
                        const MaterialCall& call, MaterialDescription& target, bool& interpolationEnabled,
                        std::vector<LightDescription>& lights) const;

    // Copies of the material presets made at their first use, indexed by findMaterials' answers.
    const std::vector<PresetMaterial>& materials() const { return materialList; }
    bool isResolved(uint64_t keyHash) const;
    uint32_t resolvedKeyCount() const { return resolvedCount; }

    PresetLibrary<PresetDrawCall> presets;

private:
    // One resolved key hash: its answer as a range of resultIndices.
    struct ResolvedKey {
        uint64_t hash = 0;
        uint32_t first = EmptySlot;
        uint32_t count = 0;
    };
    static constexpr uint32_t EmptySlot = 0xFFFFFFFFu;

    const ResolvedKey* findResolved(uint64_t keyHash) const;
    ResolvedKey& insertResolved(uint64_t keyHash);
    void growResolved();

    std::vector<PresetMaterial> materialList;
    std::unordered_map<std::string, uint32_t> materialIndex;
    // Open addressing over the key hashes themselves (already uniformly spread), so a warm lookup
    // costs the key's hash and one probe.
    std::vector<ResolvedKey> resolvedSlots;
    uint32_t resolvedCount = 0;
    std::vector<uint32_t> resultIndices;
};

// draw_call_library_inspector.cpp
// Editor state shared by the preset library windows.
struct PresetLibraryInspector {
    char newPresetLabel[32] = "New preset name";
    char deletePresetLabel[32] = "Delete preset";
    std::string selectedPresetName;
    std::string renamedPresetName;
    char nameInput[257] = {};
    std::wstring exchangePath;
};

struct DrawCallLibraryInspector : PresetLibraryInspector {
    // Makes the edited preset match draw calls like the key (every test applies, every bit must
    // agree), marks its creation pending and asks the user interface, when one is running, to
    // expand and focus the "Draw call library" window.
    void prepareFromKey(const DrawCallKey& key);

    char windowTitle[32] = "Draw call library";
    PresetDrawCall editedPreset;
    bool creationPending = false;
    bool editorOpen = false;
};

} // namespace Tessera
