// Safe file replacement: new contents go to <file>.temp, the previous file is kept as
// <file>.bak, and readers fall back to <file>.bak when <file> cannot be read.
//
// Every temporary file is created new (a name already there, a planted link included, is
// removed first and never written through), reaches the disk, and is renamed into place. The
// backup too is written to its own temporary file (<file>.bak.temp) and renamed, so a failure
// or a kill at any point leaves <file> and <file>.bak each whole, with its old or its new
// contents. A failure is logged with the file and the error, the temporary files are removed,
// and the caller gets false.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zirera {

// Puts `contents` in place of <path> through <path>.temp; no backup is kept.
bool write_file_replacing(const std::filesystem::path& path, std::span<const uint8_t> contents);
// As write_file_replacing, keeping the file it replaces as <path>.bak. When <path> exists but
// cannot be read as a regular file (a folder, a pipe) nothing is written: it cannot be kept.
bool write_file_with_backup(const std::filesystem::path& path, std::span<const uint8_t> contents);
bool write_file_with_backup(const std::filesystem::path& path, std::string_view contents);

enum class ReadSource { file, backup, none };
// Reads the regular file <path>, or <path>.bak when <path> cannot be read. A <path> that
// exists but cannot be read is logged (with its error) before the backup is tried.
ReadSource read_file_with_backup(const std::filesystem::path& path, std::vector<uint8_t>& contents,
                                 std::uintmax_t max_size);

std::filesystem::path temp_path_of(const std::filesystem::path& path);
std::filesystem::path backup_path_of(const std::filesystem::path& path);
// Where an unreadable file is moved aside, so that writing a replacement does not destroy it.
std::filesystem::path unreadable_path_of(const std::filesystem::path& path);
// Says once that <path> could not be read (`why`) and what takes its place (`replacement`,
// e.g. "the defaults take its place"), and moves it to <path>.unreadable, replacing an older
// one there. False when it could not be moved: the caller must then not write over it.
bool set_aside_unreadable_file(const std::filesystem::path& path, const std::string& why,
                               const std::string& replacement);

} // namespace zirera
