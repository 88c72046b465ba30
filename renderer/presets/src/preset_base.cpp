// The preset base: the "enabled" flag that every preset kind reads and writes first.
#include "presets/preset_base.hpp"

#include "preset_fields.hpp"

namespace Tessera {

PresetBase::~PresetBase() = default;

bool PresetBase::readJson(const nlohmann::json& json) {
    enabled = fields::read<bool>(json, "enabled", false);
    return true;
}

bool PresetBase::writeJson(nlohmann::json& json) const {
    json["enabled"] = enabled;
    return true;
}

} // namespace Tessera
