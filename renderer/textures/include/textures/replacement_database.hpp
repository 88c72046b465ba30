// The database of a replacement pack (tessera.json): entries, filters, defaults and resolution.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Tessera {

class FileSystem;

enum class ReplacementAutoPath : uint32_t { Tessera = 0, Rice = 1 };
enum class ReplacementOperation : uint32_t { Preload = 0, Stream = 1, Stall = 2, Auto = 3 };
enum class ReplacementShift : uint32_t { None = 0, Half = 1, Auto = 2 };

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::Tessera;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = 3;
    uint32_t hashVersion = 5;
};

struct ReplacementHashes {
    std::string tessera;  // the texture's 64-bit hash as hexadecimal text
    std::string rice;     // the texture's Rice-style hash text
};

struct ReplacementTexture {
    std::string path;  // image path relative to the pack root; empty: found by hash
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;
};

// One image of a pack resolved to the texture hash it replaces.
struct ReplacementResolvedPath {
    uint32_t directoryIndex = 0;
    uint64_t hash = 0;
    std::string relativePath;  // "/"-separated
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementOperation declaredOperation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
    ReplacementShift declaredShift = ReplacementShift::Auto;
};

using ReplacementResolvedPathMap = std::unordered_map<uint64_t, ReplacementResolvedPath>;
using ReplacementPathSet = std::unordered_set<std::string>;

struct ReplacementDatabase {
    ReplacementConfiguration configuration;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    std::unordered_map<uint64_t, uint32_t> hashIndex;

    // replacement_database.cpp: records, hash text and the JSON document.
    uint32_t addReplacement(const ReplacementTexture& texture);
    ReplacementTexture getReplacement(uint64_t hash) const;
    void buildHashMap();
    static uint64_t stringToHash(const std::string& text);
    static std::string hashToString(uint64_t hash);

    // replacement_resolution.cpp: operation and shift by wildcard filters.
    ReplacementOperation resolveOperation(const std::string& path, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string& path, ReplacementShift shift) const;
    void resolveOperations(ReplacementResolvedPathMap& resolvedPathMap) const;
    void resolveShifts(ReplacementResolvedPathMap& resolvedPathMap) const;
    // "*" any run of bytes, "?" one byte, everything else itself, case-sensitive.
    static bool matchWildcard(const std::string& pattern, const std::string& path);

    // replacement_paths.cpp: which image of a pack replaces which hash.
    void resolvePaths(FileSystem& fileSystem, uint32_t directoryIndex, ReplacementResolvedPathMap& resolvedPathMap,
                      ReplacementPathSet& preloadPaths) const;
    static std::string removeKnownExtension(const std::string& path);
};

// Conversion between the parsed tessera.json document and the database. Errors are the JSON
// library's exceptions.
void to_json(nlohmann::json& document, const ReplacementDatabase& database);
void from_json(const nlohmann::json& document, ReplacementDatabase& database);

} // namespace Tessera
