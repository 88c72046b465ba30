// Safe file replacement through a temporary file, an atomic rename and a backup copy.
#include "zirera/safe_file.hpp"

#include <mutex>
#include <system_error>

#include "platform/file.hpp"
#include "platform/file_copy.hpp"

namespace zirera {

namespace {

std::mutex faults_mutex;
SafeFileFaults injected_faults;

SafeFileFaults current_faults() {
    std::lock_guard lock{faults_mutex};
    return injected_faults;
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

} // namespace

std::filesystem::path temp_path_of(const std::filesystem::path& path) {
    return with_suffix(path, ".temp");
}

std::filesystem::path backup_path_of(const std::filesystem::path& path) {
    return with_suffix(path, ".bak");
}

void set_safe_file_faults(const SafeFileFaults& faults) {
    std::lock_guard lock{faults_mutex};
    injected_faults = faults;
}

std::ofstream open_output_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode) {
    std::ofstream stream{temp_path_of(path), mode | std::ios_base::out | std::ios_base::trunc};
    if (current_faults().fail_temp_write) stream.setstate(std::ios_base::badbit);
    return stream;
}

bool finalize_output_file_with_backup(const std::filesystem::path& path) {
    const SafeFileFaults faults = current_faults();
    const std::filesystem::path temp_path = temp_path_of(path);
    std::error_code error;

    // The new contents must be on the disk before they replace the old file, or a crash
    // right after the rename could leave an empty file under the real name.
    if (faults.fail_flush || !platform::flush_file_to_disk(temp_path, error)) return false;

    if (std::filesystem::exists(path, error)) {
        if (faults.fail_backup_copy) return false;
        if (!platform::copy_file_over(path, backup_path_of(path), error)) return false;
    }

    if (faults.fail_replace || !platform::replace_file(temp_path, path, error)) return false;
    return true;
}

std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode) {
    std::ifstream stream{path, mode | std::ios_base::in};
    if (stream.is_open()) return stream;
    return open_backup_input_file(path, mode);
}

std::ifstream open_backup_input_file(const std::filesystem::path& path, std::ios_base::openmode mode) {
    return std::ifstream{backup_path_of(path), mode | std::ios_base::in};
}

} // namespace zirera
