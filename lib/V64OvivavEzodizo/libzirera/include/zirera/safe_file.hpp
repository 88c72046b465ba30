// Safe file replacement: new contents go to <file>.temp, the previous file is kept as
// <file>.bak, and readers fall back to <file>.bak when <file> cannot be opened.
#pragma once
#include <filesystem>
#include <fstream>
#include <ios>

namespace zirera {

// Opens <path>.temp for writing. The caller writes, closes, checks that the stream is still
// good and only then calls finalize_output_file_with_backup.
std::ofstream open_output_file_with_backup(const std::filesystem::path& path,
                                           std::ios_base::openmode mode = std::ios_base::out);
// Flushes <path>.temp to the disk, copies the current <path> over <path>.bak and renames
// <path>.temp over <path> in one step. False on any failure; <path> then keeps its old
// contents and <path>.bak its old or the current contents, never a partial file.
bool finalize_output_file_with_backup(const std::filesystem::path& path);
// Opens <path>, or <path>.bak when <path> cannot be opened.
std::ifstream open_input_file_with_backup(const std::filesystem::path& path,
                                          std::ios_base::openmode mode = std::ios_base::in);
// Opens <path>.bak (for readers that try <path> themselves first).
std::ifstream open_backup_input_file(const std::filesystem::path& path,
                                     std::ios_base::openmode mode = std::ios_base::in);

std::filesystem::path temp_path_of(const std::filesystem::path& path);
std::filesystem::path backup_path_of(const std::filesystem::path& path);

// Test seam: makes the next safe writes fail at a chosen step, so that tests can check
// that a failed write keeps the old data and is reported.
struct SafeFileFaults {
    bool fail_temp_write = false;   // the temporary stream is returned in a failed state
    bool fail_flush = false;        // flushing the temporary file to the disk fails
    bool fail_backup_copy = false;  // copying <path> over <path>.bak fails
    bool fail_replace = false;      // the final rename fails
};
void set_safe_file_faults(const SafeFileFaults& faults);

} // namespace zirera
