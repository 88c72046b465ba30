// The base of every preset kind, the name-keyed preset libraries and the vectors presets carry.
#pragma once
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace Tessera {

// Three floats without padding: the vectors of material and light records (GPU layout).
struct PresetFloat3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct PresetFloat4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// Three floats stored four wide (scene colours); the fourth is neither read nor written as JSON.
struct alignas(16) PresetWideFloat3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float unused = 0.0f;
};

static_assert(sizeof(PresetFloat3) == 12 && sizeof(PresetFloat4) == 16 && sizeof(PresetWideFloat3) == 16);

// A named, individually switchable bundle of renderer settings. A preset is a JSON object:
// readJson reads "enabled" (false when absent) and every other field from its key or the
// reader's default; a key of the wrong JSON type throws the JSON library's error to the caller,
// leaving the fields read before it changed. writeJson writes every field and cannot fail.
class PresetBase {
public:
    virtual ~PresetBase() = 0;
    virtual bool readJson(const nlohmann::json& json);
    virtual bool writeJson(nlohmann::json& json) const;

    bool enabled = true;
};

// Presets by exact, case-sensitive name, in byte-wise name order.
template <typename Preset>
using PresetLibrary = std::map<std::string, Preset>;

} // namespace Tessera
