// Save memory: the save buffer, its file and the background save writer.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "zirera/types.hpp"

namespace zirera {

void set_save_type(SaveType type);
bool sram_allowed();
void init_saving(uint8_t* rdram, const std::string& game_id);
// Guest transfers, clipped to the buffer: the part of a transfer that lies past the buffer's
// end is dropped (a write) or leaves the destination as it was (a read). A write that
// changes bytes wakes the save writer.
void save_write(const uint8_t* source, uint32_t offset, uint32_t count);
void save_read(uint8_t* destination, uint32_t offset, uint32_t count);
// Writes pending data to the current file, then switches to saves/<subfolder>/<name>.bin
// and reads it into the buffer.
void change_save_file(const std::filesystem::path& subfolder, const std::string& name);
std::filesystem::path get_save_folder_path();
std::filesystem::path get_save_file_path();
// Joins the save writer; every write requested before this call is in the file afterwards.
void join_saving_thread();

} // namespace zirera
