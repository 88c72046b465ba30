// The stored ROM: selection of a user's ROM file, its stored copy and the ROM buffer.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "zirera/types.hpp"

namespace zirera {

enum class RomValidationResult : int32_t {
    Stored = 0,
    Unreadable = 1,
    NotN64Rom = 2,
    WrongGame = 3,
    NameOnlyMatch = 4,
    WrongVersion = 5,
    UnknownGame = 6,
    // The image matched but could not be written as the stored ROM.
    WriteFailed = 7,
};

RomValidationResult select_rom(const std::filesystem::path& path, const std::string& game_id);
bool check_stored_rom(const GameEntry& game);
void check_all_stored_roms();
bool is_rom_valid(const std::string& game_id);
bool load_stored_rom(const std::string& game_id);
void set_rom_contents(std::vector<uint8_t>&& contents);
std::span<const uint8_t> get_rom();

} // namespace zirera
