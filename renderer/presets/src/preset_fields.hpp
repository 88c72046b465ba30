// Reading and writing preset fields as JSON: members looked up without ever reading an absent
// one, defaults for absent keys, the JSON library's own errors for values of the wrong type.
#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

#include "presets/preset_base.hpp"

namespace Tessera::fields {

using json = nlohmann::json;

// The member under the key, or null when absent; a value that is not an object throws the JSON
// library's type error.
inline const json* member(const json& object, const char* key) {
    if (!object.is_object()) (void)object.at(key);
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Throws the JSON library's type error unless the value is an array.
inline const json& array(const json& value) {
    if (!value.is_array()) (void)value.at(0);
    return value;
}

template <typename T>
T read(const json& object, const char* key, T fallback) {
    const json* value = member(object, key);
    return value != nullptr ? value->get<T>() : fallback;
}

// Vectors are arrays of three or four numbers; further elements are ignored, a shorter array
// throws the JSON library's out-of-range error.
inline PresetFloat3 toFloat3(const json& value) {
    return {value.at(0).get<float>(), value.at(1).get<float>(), value.at(2).get<float>()};
}

inline PresetFloat4 toFloat4(const json& value) {
    return {value.at(0).get<float>(), value.at(1).get<float>(), value.at(2).get<float>(), value.at(3).get<float>()};
}

inline PresetWideFloat3 toWideFloat3(const json& value) {
    return {value.at(0).get<float>(), value.at(1).get<float>(), value.at(2).get<float>()};
}

template <typename Vector, typename Convert>
Vector readVector(const json& object, const char* key, const Vector& fallback, Convert convert) {
    const json* value = member(object, key);
    return value != nullptr ? convert(*value) : fallback;
}

inline PresetFloat3 read(const json& object, const char* key, const PresetFloat3& fallback) {
    return readVector(object, key, fallback, toFloat3);
}

inline PresetFloat4 read(const json& object, const char* key, const PresetFloat4& fallback) {
    return readVector(object, key, fallback, toFloat4);
}

inline PresetWideFloat3 read(const json& object, const char* key, const PresetWideFloat3& fallback) {
    return readVector(object, key, fallback, toWideFloat3);
}

// Floats are written as their exact value widened to double.
inline json number(float value) { return static_cast<double>(value); }

inline json vector(const PresetFloat3& v) { return json::array({number(v.x), number(v.y), number(v.z)}); }

inline json vector(const PresetFloat4& v) {
    return json::array({number(v.x), number(v.y), number(v.z), number(v.w)});
}

inline json vector(const PresetWideFloat3& v) { return json::array({number(v.x), number(v.y), number(v.z)}); }

} // namespace Tessera::fields
