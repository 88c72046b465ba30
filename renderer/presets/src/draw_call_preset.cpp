// Draw-call presets: matching a key, and the JSON form with the older forms the reader accepts.
#include "presets/draw_call_presets.hpp"

#include "preset_fields.hpp"

namespace Tessera {

namespace {

using fields::json;

// Decides whether a preset applies to a draw call, and reads and writes the preset as JSON.
// Reading turns both accepted layouts into the same key and mask, so matching knows one form only.
// The mask works on two levels: its attribute bits choose which tests run, and its three words
// choose which bits the mode tests compare. The helper here shifts in 64 bits because the
// attribute set is that wide.
constexpr uint64_t attributeBit(DrawAttribute attribute) {
    return uint64_t(1) << static_cast<uint32_t>(attribute);
}

DrawCallKey readKey(const json& object) {
    DrawCallKey key;
    if (fields::member(object, "textureHashes") != nullptr) {
        // The older form: a key that matches on textures matches no ordinary draw call.
        key.tmemHashes.fill(0xFFFFFFFFFFFFFFFFull);
    } else if (const json* hashes = fields::member(object, "tmemHashes")) {
        const json& list = fields::array(*hashes);
        // A longer list is cut at TileSlots; with a shorter one the remaining slots stay as
        // DrawCallKey initialises them.
        const size_t count = std::min<size_t>(list.size(), DrawCallKey::TileSlots);
        for (size_t i = 0; i < count; i++) key.tmemHashes[i] = list.at(i).get<uint64_t>();
    }
    // One 64-bit "combine" value takes precedence over the two separate words. Its low half is
    // combineL: 0x0000000200000001 gives combineL 1 and combineH 2.
    if (const json* combine = fields::member(object, "combine")) {
        const uint64_t words = combine->get<uint64_t>();
        key.combineL = static_cast<uint32_t>(words);
        key.combineH = static_cast<uint32_t>(words >> 32);
    } else {
        key.combineL = fields::read<uint32_t>(object, "combineL", 0);
        key.combineH = fields::read<uint32_t>(object, "combineH", 0);
    }
    key.otherModeL = fields::read<uint32_t>(object, "otherModeL", 0);
    key.otherModeH = fields::read<uint32_t>(object, "otherModeH", 0);
    key.geometryMode = fields::read<uint32_t>(object, "geometryMode", 0);
    return key;
}

DrawCallMask readMask(const json& object) {
    DrawCallMask mask;
    mask.otherModeL = fields::read<uint32_t>(object, "otherModeL", 0);
    mask.otherModeH = fields::read<uint32_t>(object, "otherModeH", 0);
    mask.geometryMode = fields::read<uint32_t>(object, "geometryMode", 0);
    mask.attribute = fields::read<uint64_t>(object, "attribute", 0);
    return mask;
}

} // namespace

bool PresetDrawCall::readJson(const json& object) {
    PresetBase::readJson(object);
    if (const json* filter = fields::member(object, "filter")) {
        // The older form: one "filter" object, every word bit compared, the tests as a signed
        // 32-bit set widened with its sign.
        key = readKey(*filter);
        mask.otherModeL = 0xFFFFFFFFu;
        mask.otherModeH = 0xFFFFFFFFu;
        mask.geometryMode = 0xFFFFFFFFu;
        // Read as signed so that negative numbers are accepted: -1 widens to all 64 bits and turns
        // every test on, while 256 sets bit 8 alone.
        const int32_t attributes = fields::read<int32_t>(*filter, "enabledAttributes", 0);
        mask.attribute = static_cast<uint64_t>(static_cast<int64_t>(attributes));
    } else {
        const json* keyObject = fields::member(object, "key");
        key = keyObject != nullptr ? readKey(*keyObject) : DrawCallKey();
        const json* maskObject = fields::member(object, "mask");
        mask = maskObject != nullptr ? readMask(*maskObject) : DrawCallMask();
    }
    materialPresetName = fields::read<std::string>(object, "materialPresetName", std::string());
    return true;
}

// Only the key and mask layout is written, so a preset read from a "filter" object is saved in the
// newer form.
bool PresetDrawCall::writeJson(json& object) const {
    PresetBase::writeJson(object);
    json keyObject = json::object();
    keyObject["tmemHashes"] = key.tmemHashes;
    keyObject["combineL"] = key.combineL;
    keyObject["combineH"] = key.combineH;
    keyObject["otherModeL"] = key.otherModeL;
    keyObject["otherModeH"] = key.otherModeH;
    keyObject["geometryMode"] = key.geometryMode;
    object["key"] = std::move(keyObject);
    json maskObject = json::object();
    maskObject["otherModeL"] = mask.otherModeL;
    maskObject["otherModeH"] = mask.otherModeH;
    maskObject["geometryMode"] = mask.geometryMode;
    maskObject["attribute"] = mask.attribute;
    object["mask"] = std::move(maskObject);
    object["materialPresetName"] = materialPresetName;
    return true;
}

// Each selected test can only reject, so a mask with none of the four bits tested here matches
// every draw call. Other attribute bits have no effect.
bool PresetDrawCall::matches(const DrawCallKey& drawCall) const {
    if ((mask.attribute & attributeBit(DrawAttribute::Texture)) != 0) {
        // Containment both ways compares the hashes as sets, whatever their order or repetition:
        // slots A, B, 0 match B, A, A. One direction alone would also accept a draw call that uses
        // further textures.
        if (!key.hashesContainedIn(drawCall) || !drawCall.hashesContainedIn(key)) return false;
    }
    if ((mask.attribute & attributeBit(DrawAttribute::Combine)) != 0) {
        // Either combiner word agreeing is enough.
        if (key.combineL != drawCall.combineL && key.combineH != drawCall.combineH) return false;
    }
    if ((mask.attribute & attributeBit(DrawAttribute::OtherMode)) != 0) {
        // XOR leaves the differing bits and the mask drops those that do not matter: 0x0C against
        // 0x04 differs in 0x08, which a mask of 0x04 ignores. A mask word of 0 accepts any value.
        if (((drawCall.otherModeL ^ key.otherModeL) & mask.otherModeL) != 0) return false;
        if (((drawCall.otherModeH ^ key.otherModeH) & mask.otherModeH) != 0) return false;
    }
    if ((mask.attribute & attributeBit(DrawAttribute::GeometryMode)) != 0) {
        if (((drawCall.geometryMode ^ key.geometryMode) & mask.geometryMode) != 0) return false;
    }
    return true;
}

} // namespace Tessera
