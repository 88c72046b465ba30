// Safe file replacement: temporary files created new, flushed and renamed into place, for the
// file and for its backup alike.
#include "zirera/safe_file.hpp"

#include <cstdio>
#include <system_error>

#include "platform/file.hpp"
#include "platform/text.hpp"

namespace zirera {

namespace {

// The suffix goes after the whole name and replaces no extension: "a.bin" becomes "a.bin.temp".
// The result therefore stays in the same folder, and "a.bin" and "a.txt" get separate side files.
std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

// "Could not save <path>: <step> failed: <error>".
void log_failure(const std::filesystem::path& path, const std::string& step, const std::error_code& error) {
    std::fprintf(stderr, "Could not save %s: %s failed: %s\n", platform::printable_path(path).c_str(), step.c_str(),
                 platform::error_text(error).c_str());
}

std::string named(const char* action, const std::filesystem::path& file) {
    return std::string(action) + " " + platform::printable_path(file);
}

// Writes `contents` to a new <target>.temp and renames it over <target>. A stale temporary
// file (left by a killed run, or planted) is removed first: the name itself, never what a link
// there points to. `path` is the file the caller saves, for the log line.
bool replace_through_temp(const std::filesystem::path& path, const std::filesystem::path& target,
                          std::span<const uint8_t> contents) {
    const std::filesystem::path temp = temp_path_of(target);
    std::error_code error;
    // Nothing is written while an old temporary file is still in the way; `target` has not been
    // touched at this point.
    if (!platform::remove_file(temp, error)) {
        log_failure(path, named("removing the old", temp), error);
        return false;
    }
    if (!platform::write_new_file(temp, contents, error)) {
        log_failure(path, named("writing", temp), error);
        return false;
    }
    // Until this rename `target` keeps its old contents, so a failure in any step above costs only
    // the new data.
    if (!platform::replace_file(temp, target, error)) {
        log_failure(path, named("renaming", temp) + " over " + platform::printable_path(target), error);
        // The rename's error is already logged. This removal is a best effort with its own error
        // code; a file that stays behind is removed by the next save to the same target.
        std::error_code ignored;
        platform::remove_file(temp, ignored);
        return false;
    }
    return true;
}

} // namespace

std::filesystem::path temp_path_of(const std::filesystem::path& path) {
    return with_suffix(path, ".temp");
}

std::filesystem::path backup_path_of(const std::filesystem::path& path) {
    return with_suffix(path, ".bak");
}

std::filesystem::path unreadable_path_of(const std::filesystem::path& path) {
    return with_suffix(path, ".unreadable");
}

bool write_file_replacing(const std::filesystem::path& path, std::span<const uint8_t> contents) {
    return replace_through_temp(path, path, contents);
}

// Keeps one generation: with A in the file, saving B leaves A in the backup, and saving C then
// leaves B there. The backup is finished before the file is replaced, so a failed backup returns
// false with the file unchanged.
bool write_file_with_backup(const std::filesystem::path& path, std::span<const uint8_t> contents) {
    std::vector<uint8_t> previous;
    std::error_code error;
    if (platform::read_regular_file(path, previous, error)) {
        // The backup has its own temporary name, ".bak.temp" after the file name, so an
        // interrupted copy leaves the older backup whole. The log line still names the file being
        // saved.
        if (!replace_through_temp(path, backup_path_of(path), previous)) return false;
    } else if (!platform::is_missing(error)) {
        // A missing file is a first save with nothing to back up. A file that exists but cannot be
        // read stops the save, since replacing it would lose contents that were never copied.
        log_failure(path, named("keeping a backup of", path), error);
        return false;
    }
    return replace_through_temp(path, path, contents);
}

// Passes on a view of the same bytes; no terminator is added to the file.
bool write_file_with_backup(const std::filesystem::path& path, std::string_view contents) {
    return write_file_with_backup(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(contents.data()), contents.size()));
}

// Returns true when the file was moved. On false it is still at `path`, so a caller that then
// saves there would overwrite it.
bool set_aside_unreadable_file(const std::filesystem::path& path, const std::string& why,
                               const std::string& replacement) {
    const std::filesystem::path aside = unreadable_path_of(path);
    std::error_code error;
    const bool moved = platform::replace_file(path, aside, error);
    const std::string kept = moved ? "The unreadable file is kept as " + platform::printable_path(aside) + "."
                                   : "It could not be moved aside (" + platform::error_text(error) +
                                         ") and is left as it is, not overwritten.";
    std::fprintf(stderr, "%s could not be read (%s); %s. %s\n", platform::printable_path(path).c_str(),
                 platform::escape_control_characters(why).c_str(), replacement.c_str(), kept.c_str());
    return moved;
}

// The result tells which of the two files filled `contents`. `max_size` applies to each, so a file
// refused by the first read can still be answered from its backup.
ReadSource read_file_with_backup(const std::filesystem::path& path, std::vector<uint8_t>& contents,
                                 std::uintmax_t max_size) {
    std::error_code error;
    if (platform::read_regular_file(path, contents, error, max_size)) return ReadSource::file;
    // A missing file goes on to the backup without a log line; only a file that is there but fails
    // to read is reported.
    if (!platform::is_missing(error)) {
        std::fprintf(stderr, "Could not read %s (%s); trying its backup\n", platform::printable_path(path).c_str(),
                     platform::error_text(error).c_str());
    }
    const std::filesystem::path backup = backup_path_of(path);
    if (platform::read_regular_file(backup, contents, error, max_size)) return ReadSource::backup;
    if (!platform::is_missing(error)) {
        std::fprintf(stderr, "Could not read %s (%s)\n", platform::printable_path(backup).c_str(),
                     platform::error_text(error).c_str());
    }
    // Drops anything a failed read may have left, so `ReadSource::none` comes with empty contents.
    contents.clear();
    return ReadSource::none;
}

} // namespace zirera
