// Operation and shift of replacement images decided by the pack's wildcard filters.
#include "textures/replacement_database.hpp"

namespace Tessera {

// Matches image paths against wildcards and uses the matches to settle each image's operation and
// shift. A value the pack declares outright stands; Auto starts from the configured default and is
// then run through the filters. The two map-wide methods repeat that decision for records that are
// already resolved.
bool ReplacementDatabase::matchWildcard(const std::string& pattern, const std::string& path) {
    const size_t patternLength = pattern.size();
    const size_t pathLength = path.size();
    // An empty path is matched only by an empty pattern or one made of stars alone.
    if (pathLength == 0) {
        return pattern.find_first_not_of('*') == std::string::npos;
    }
    size_t p = 0;
    size_t s = 0;
    bool starSaved = false;
    size_t starPattern = 0;
    size_t starPath = 0;
    while (s < pathLength) {
        if (p < patternLength && (pattern[p] == '?' || pattern[p] == path[s])) {
            s++;
            p++;
        } else if (p < patternLength && pattern[p] == '*') {
            starSaved = true;
            starPattern = p;
            starPath = s;
            p++;
        } else {
            if (!starSaved) return false;
            // Let the latest star absorb one more byte.
            starPath++;
            // Matching resumes just after the star. For *ab on aab, the b fails against the second
            // a, so the star takes the first a and ab matches the rest.
            s = starPath;
            p = starPattern + 1;
        }
    }
    while (p < patternLength && pattern[p] == '*') p++;
    return p == patternLength;
}

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string& path,
                                                           ReplacementOperation operation) const {
    if (operation != ReplacementOperation::Auto) return operation;
    ReplacementOperation result = configuration.defaultOperation;
    for (const ReplacementOperationFilter& filter : operationFilters) {
        // There is no early exit, so the last matching filter wins and general filters belong
        // before specific ones.
        if (matchWildcard(filter.wildcard, path)) result = filter.operation;
    }
    return result;
}

ReplacementShift ReplacementDatabase::resolveShift(const std::string& path, ReplacementShift shift) const {
    if (shift != ReplacementShift::Auto) return shift;
    ReplacementShift result = configuration.defaultShift;
    for (const ReplacementShiftFilter& filter : shiftFilters) {
        if (matchWildcard(filter.wildcard, path)) result = filter.shift;
    }
    return result;
}

void ReplacementDatabase::resolveOperations(ReplacementResolvedPathMap& resolvedPathMap) const {
    for (auto& [hash, record] : resolvedPathMap) {
        // It starts from the declared operation, since a result already resolved to something
        // other than Auto would be returned unchanged.
        record.operation = resolveOperation(record.relativePath, record.declaredOperation);
    }
}

void ReplacementDatabase::resolveShifts(ReplacementResolvedPathMap& resolvedPathMap) const {
    for (auto& [hash, record] : resolvedPathMap) {
        record.shift = resolveShift(record.relativePath, record.declaredShift);
    }
}

} // namespace Tessera
