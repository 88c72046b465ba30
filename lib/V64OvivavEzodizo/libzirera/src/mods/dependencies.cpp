// Load-time dependency checks: every required dependency loaded at its version or newer.
#include "zirera/mods/context.hpp"

namespace zirera::mods {

namespace {

std::string numbers_of(const Version& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

} // namespace

// The first part that differs decides, so a later part counts only while the earlier ones are
// equal: 2.0.0 satisfies a need of 1.9.5 at the major number, and 1.2.9 fails a need of 1.3.0 at
// the minor one. Equal versions pass.
bool version_at_least(const Version& have, const Version& need) {
    if (have.major != need.major) {
        return have.major > need.major;
    }
    if (have.minor != need.minor) {
        return have.minor > need.minor;
    }
    return have.patch >= need.patch;
}

void ModContext::check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& errors) {
    errors.clear();
    // Even a mod whose dependencies are all optional loses runtime toggling here.
    if (!mod.manifest.dependencies.empty()) {
        mod.runtime_toggleable = false;
    }
    for (const Dependency& dependency : mod.manifest.dependencies) {
        if (dependency.optional) {
            continue;
        }
        auto loaded = loaded_mods_by_id.find(dependency.mod_id);
        if (loaded == loaded_mods_by_id.end()) {
            // The loop goes on after a failure, so one call reports each unmet dependency.
            errors.emplace_back(ModLoadError::MissingDependency, dependency.mod_id);
            continue;
        }
        ModHandle& dependency_mod = opened_mods[loaded->second];
        const Version& have = dependency_mod.manifest.version;
        if (!version_at_least(have, dependency.version)) {
            errors.emplace_back(ModLoadError::WrongDependencyVersion,
                                "requires mod \"" + dependency.mod_id + "\" " + numbers_of(dependency.version) +
                                    ", got " + numbers_of(have));
        }
        // With this flag cleared, enable_mod refuses to switch the dependency off while a game is
        // loaded.
        dependency_mod.runtime_toggleable = false;
    }
}

} // namespace zirera::mods
