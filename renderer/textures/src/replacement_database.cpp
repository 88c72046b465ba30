// Replacement database records, hash text and the tessera.json document.
#include "textures/replacement_database.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace Tessera {

using json = nlohmann::json;

namespace {

// Converts the replacement database to and from its JSON document and keeps an index from numeric
// hash to position in the textures list. Reading resets the database, fills each list with
// fallbacks for missing keys, then rebuilds the index and marks the configuration as version 3.
// Writing turns the same lists back into one JSON object. Adding and looking up entries both go
// through the index, so code that removes or reorders entries must call buildHashMap afterwards.
const char* const autoPathNames[] = {"tessera", "rice"};
// In these tables a name's position is the enumerator's numeric value: readers cast the index and
// the writer indexes by the cast value, so reordering one changes what files mean.
const char* const operationNames[] = {"preload", "stream", "stall", "auto"};
const char* const shiftNames[] = {"none", "half", "auto"};

// A value that names no member of its enumeration reads as the first one.
template <typename Enumeration, size_t Count>
Enumeration readEnumeration(const json& value, const char* const (&names)[Count]) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // The comparison is exact: "stream" gives index 1 in operationNames, while "Stream"
        // matches nothing and ends at index 0, preload.
        for (size_t i = 0; i < Count; i++) {
            if (text == names[i]) return static_cast<Enumeration>(i);
        }
    }
    return static_cast<Enumeration>(0);
}

// The fallback covers a missing key alone. A texture entry without "operation" gets the caller's
// Auto, but "operation": "fast" is present and unknown, so it reads as preload.
template <typename Enumeration, size_t Count>
Enumeration readEnumeration(const json& object, const char* key, Enumeration fallback,
                            const char* const (&names)[Count]) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    return readEnumeration<Enumeration>(*it, names);
}

template <typename Enumeration, size_t Count>
const char* enumerationName(Enumeration value, const char* const (&names)[Count]) {
    // The unsigned cast turns a negative value into a very large index, so one comparison catches
    // both ends of the range.
    auto index = static_cast<uint32_t>(value);
    return index < Count ? names[index] : names[0];
}

// Numbers and booleans read as unsigned; fractions are cut toward zero.
uint32_t readUnsigned(const json& object, const char* key, uint32_t fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (it->is_number_float()) {
        // Truncation drops the fraction, so 3.7 reads as 3 and -1.5 becomes -1 before conversion.
        const double value = std::trunc(it->get<double>());
        // Values no integer type holds (infinities, NaN, beyond 64 bits) read as 0.
        if (!(value > -9.2e18 && value < 9.2e18)) return 0;
        // Converting a negative double straight to an unsigned type is undefined, so it passes
        // through int64_t first: -1 then wraps to 4294967295.
        return static_cast<uint32_t>(static_cast<int64_t>(value));
    }
    // Strings, null, arrays and objects raise the library's type error here; integers wider than
    // 32 bits lose their upper bits.
    return it->get<uint32_t>();
}

// A missing key gives an empty string. A value that is not a string, or a parent that is not an
// object, throws, which from_json relies on to reject malformed entries.
std::string readString(const json& object, const char* key) {
    return object.value(key, std::string());
}

// Only arrays are accepted where the file has a list.
const json& requireArray(const json& value) {
    // Iterating a JSON object walks its values and iterating null walks nothing, so without this
    // test a wrongly typed list could pass unnoticed.
    if (!value.is_array()) {
        // Raises the library's own type error naming the value's type.
        (void)value.get<std::vector<json>>();
    }
    return value;
}

std::string withForwardSlashes(std::string text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

} // namespace

// Inserts or replaces by the parsed number rather than the text, so "00ff" and "FF" name one
// entry. Replacing keeps the position, which leaves the other index values valid.
uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture& texture) {
    uint64_t hash = stringToHash(texture.hashes.tessera);
    auto it = hashIndex.find(hash);
    if (it != hashIndex.end()) {
        textures[it->second] = texture;
        return it->second;
    }
    auto position = static_cast<uint32_t>(textures.size());
    textures.push_back(texture);
    hashIndex[hash] = position;
    return position;
}

// Returns a copy, so changes to it take effect once passed to addReplacement. An unknown hash
// gives a default record, which callers detect by its empty tessera text.
ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    auto it = hashIndex.find(hash);
    if (it == hashIndex.end()) return ReplacementTexture();
    return textures[it->second];
}

void ReplacementDatabase::buildHashMap() {
    hashIndex.clear();
    for (size_t i = 0; i < textures.size(); i++) {
        // Entries without hash text would parse to 0 and share that key, so they stay out of the
        // index. When two entries have the same hash, the later position wins.
        if (!textures[i].hashes.tessera.empty()) {
            hashIndex[stringToHash(textures[i].hashes.tessera)] = static_cast<uint32_t>(i);
        }
    }
}

uint64_t ReplacementDatabase::stringToHash(const std::string& text) {
    // Base 16 accepts either letter case and an optional 0x prefix, and stops at the first other
    // character: "12xy" gives 0x12 and empty text gives 0.
    return std::strtoull(text.c_str(), nullptr, 16);
}

std::string ReplacementDatabase::hashToString(uint64_t hash) {
    // Sixteen digits plus the terminating null. The padding turns 0xff into "00000000000000ff",
    // which stringToHash reads back to the same number.
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

void to_json(json& document, const ReplacementDatabase& database) {
    const ReplacementConfiguration& configuration = database.configuration;
    json configurationObject = json::object();
    // A constant rather than the version in memory, because the layout written here is the version
    // 3 one whatever was loaded.
    configurationObject["configurationVersion"] = 3u;
    configurationObject["autoPath"] = enumerationName(configuration.autoPath, autoPathNames);
    configurationObject["defaultOperation"] = enumerationName(configuration.defaultOperation, operationNames);
    configurationObject["defaultShift"] = enumerationName(configuration.defaultShift, shiftNames);
    configurationObject["hashVersion"] = configuration.hashVersion;

    json texturesArray = json::array();
    for (const ReplacementTexture& texture : database.textures) {
        json entry = json::object();
        entry["path"] = texture.path;
        entry["hashes"] = json{{"tessera", texture.hashes.tessera}, {"rice", texture.hashes.rice}};
        // Auto is left out because from_json falls back to Auto when the key is missing, so the
        // value survives a save and a load.
        if (texture.operation != ReplacementOperation::Auto) {
            entry["operation"] = enumerationName(texture.operation, operationNames);
        }
        if (texture.shift != ReplacementShift::Auto) {
            entry["shift"] = enumerationName(texture.shift, shiftNames);
        }
        texturesArray.push_back(std::move(entry));
    }

    json operationFiltersArray = json::array();
    for (const ReplacementOperationFilter& filter : database.operationFilters) {
        // Filters write their operation even when it is Auto, since a missing key here would be
        // read back as Stream.
        operationFiltersArray.push_back(
            json{{"wildcard", filter.wildcard}, {"operation", enumerationName(filter.operation, operationNames)}});
    }
    json shiftFiltersArray = json::array();
    for (const ReplacementShiftFilter& filter : database.shiftFilters) {
        shiftFiltersArray.push_back(
            json{{"wildcard", filter.wildcard}, {"shift", enumerationName(filter.shift, shiftNames)}});
    }

    document = json::object();
    document["configuration"] = std::move(configurationObject);
    document["textures"] = std::move(texturesArray);
    document["operationFilters"] = std::move(operationFiltersArray);
    document["shiftFilters"] = std::move(shiftFiltersArray);
    document["extraFiles"] = database.extraFiles;
}

void from_json(const json& document, ReplacementDatabase& database) {
    // Nothing from an earlier load may mix with this one. If a later step throws, the database
    // stays partly filled with no index, so the caller must not use it.
    database = ReplacementDatabase();
    // value() raises the library's type error when the document is not an object.
    (void)document.value("configuration", json());
    auto configurationIt = document.find("configuration");
    if (configurationIt != document.end()) {
        const json& configurationObject = *configurationIt;
        (void)configurationObject.value("autoPath", json());  // a configuration that is not an object fails here
        ReplacementConfiguration& configuration = database.configuration;
        configuration.configurationVersion = readUnsigned(configurationObject, "configurationVersion", 1);
        configuration.autoPath =
            readEnumeration(configurationObject, "autoPath", ReplacementAutoPath::Tessera, autoPathNames);
        configuration.defaultOperation =
            readEnumeration(configurationObject, "defaultOperation", ReplacementOperation::Stream, operationNames);
        // The fallback depends on the version in the file: version 2 without "defaultShift" gets
        // None, version 3 gets Half. A later save writes the chosen value out, so it survives the
        // move to version 3.
        ReplacementShift shiftFallback =
            configuration.configurationVersion >= 3 ? ReplacementShift::Half : ReplacementShift::None;
        configuration.defaultShift = readEnumeration(configurationObject, "defaultShift", shiftFallback, shiftNames);
        configuration.hashVersion = readUnsigned(configurationObject, "hashVersion", 1);
    }

    auto texturesIt = document.find("textures");
    if (texturesIt != document.end()) {
        for (const json& entry : requireArray(*texturesIt)) {
            ReplacementTexture texture;
            texture.path = readString(entry, "path");
            // A missing "hashes" becomes an empty object, which leaves both hash texts empty
            // instead of failing.
            json hashes = entry.value("hashes", json::object());
            (void)hashes.value("tessera", json());
            if (hashes.contains("tessera")) {
                texture.hashes.tessera = hashes.at("tessera").get<std::string>();
            } else {
                // Consulted when "tessera" is absent. The writer uses "tessera", so saving moves
                // the hash to that key.
                texture.hashes.tessera = readString(hashes, "tesserav1");
            }
            texture.hashes.rice = readString(hashes, "rice");
            texture.operation = readEnumeration(entry, "operation", ReplacementOperation::Auto, operationNames);
            texture.shift = readEnumeration(entry, "shift", ReplacementShift::Auto, shiftNames);
            // Appended directly rather than through addReplacement, so entries with duplicate
            // hashes remain in the list and are saved again.
            database.textures.push_back(std::move(texture));
        }
    }

    auto operationFiltersIt = document.find("operationFilters");
    if (operationFiltersIt != document.end()) {
        for (const json& entry : requireArray(*operationFiltersIt)) {
            ReplacementOperationFilter filter;
            // Backslashes are converted so that a filter such as ui\hud uses the same separator as
            // pack paths.
            filter.wildcard = withForwardSlashes(readString(entry, "wildcard"));
            filter.operation = readEnumeration(entry, "operation", ReplacementOperation::Stream, operationNames);
            database.operationFilters.push_back(std::move(filter));
        }
    }

    auto shiftFiltersIt = document.find("shiftFilters");
    if (shiftFiltersIt != document.end()) {
        for (const json& entry : requireArray(*shiftFiltersIt)) {
            ReplacementShiftFilter filter;
            filter.wildcard = withForwardSlashes(readString(entry, "wildcard"));
            filter.shift = readEnumeration(entry, "shift", ReplacementShift::Half, shiftNames);
            database.shiftFilters.push_back(std::move(filter));
        }
    }

    auto extraFilesIt = document.find("extraFiles");
    if (extraFilesIt != document.end()) {
        // An element that is not a string makes the whole conversion throw.
        database.extraFiles = requireArray(*extraFilesIt).get<std::vector<std::string>>();
    }

    // Runs after the textures are in place, since the index stores their positions.
    database.buildHashMap();
    // Set last because the shift fallback above needs the version that the file declared.
    database.configuration.configurationVersion = 3;
}

} // namespace Tessera
