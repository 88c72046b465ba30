// The stored ROM: choosing a ROM file, its byte-order normalisation, the stored copy and the
// ROM buffer cartridge DMA reads from.
#include "zirera/rom.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/file.hpp"
#include "platform/text.hpp"
#include "zirera/game.hpp"
#include "zirera/safe_file.hpp"

namespace zirera {

namespace {

constexpr std::size_t header_name_offset = 0x20;
// The name field of the ROM header, padded with spaces.
constexpr std::size_t header_name_length = 20;
// The cartridge bus reaches 252 MiB of ROM; a larger file is no ROM and is not read.
constexpr uintmax_t max_rom_file_size = 0x0FC00000;

std::mutex valid_roms_mutex;
std::set<std::string> valid_game_roms;

// Filled when the game starts; read without a lock afterwards.
std::vector<uint8_t> rom;

std::filesystem::path stored_rom_path(const std::string& game_id) {
    return get_app_folder_path() / (game_id + ".z64");
}

// The whole file; nothing when it is missing, not a regular file, too large or cannot be read.
std::vector<uint8_t> read_file(const std::filesystem::path& path, std::error_code& error) {
    std::vector<uint8_t> bytes;
    if (!platform::read_regular_file(path, bytes, error, max_rom_file_size)) return {};
    return bytes;
}

uint64_t rom_digest(const std::vector<uint8_t>& bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

enum class ByteOrder { Z64, V64, N64, Unknown };

ByteOrder byte_order_of(const std::vector<uint8_t>& bytes) {
    auto magic_is = [&bytes](uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
        return bytes[0] == b0 && bytes[1] == b1 && bytes[2] == b2 && bytes[3] == b3;
    };
    if (magic_is(0x80, 0x37, 0x12, 0x40)) return ByteOrder::Z64;
    if (magic_is(0x37, 0x80, 0x40, 0x12)) return ByteOrder::V64;
    if (magic_is(0x40, 0x12, 0x37, 0x80)) return ByteOrder::N64;
    return ByteOrder::Unknown;
}

// Brings a padded image into z64 (big-endian) order.
void normalise(std::vector<uint8_t>& bytes, ByteOrder order) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint8_t* w = &bytes[i];
        if (order == ByteOrder::V64) {
            std::swap(w[0], w[1]);
            std::swap(w[2], w[3]);
        } else if (order == ByteOrder::N64) {
            std::swap(w[0], w[3]);
            std::swap(w[1], w[2]);
        }
    }
}

uint8_t ascii_upper(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

std::string trim_padding(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// The verdict on an image of the registered game whose digest did not match.
RomValidationResult judge_by_name(const std::vector<uint8_t>& bytes, const GameEntry& game) {
    const std::string& name = game.internal_name;
    if (name.empty()) {
        return RomValidationResult::WrongVersion;
    }
    // An image too short to hold the name cannot be the game.
    if (bytes.size() < header_name_offset + name.size()) {
        return RomValidationResult::WrongGame;
    }
    if (std::equal(name.begin(), name.end(), bytes.begin() + header_name_offset)) {
        return RomValidationResult::WrongVersion;
    }
    // A tolerant game also recognises its name written in another case or padded differently:
    // that is a name-only match, not proof of a revision of the game.
    if (game.rom_name_tolerant) {
        std::size_t available = std::min(header_name_length, bytes.size() - header_name_offset);
        std::string header(bytes.begin() + header_name_offset, bytes.begin() + header_name_offset + available);
        std::string wanted = trim_padding(name);
        header = trim_padding(header);
        if (!wanted.empty() && header.size() == wanted.size() &&
            std::equal(wanted.begin(), wanted.end(), header.begin(),
                       [](char a, char b) { return ascii_upper(a) == ascii_upper(b); })) {
            return RomValidationResult::NameOnlyMatch;
        }
    }
    return RomValidationResult::WrongGame;
}

// Reads the stored ROM of `game`. A copy that was read whole and whose digest differs is
// deleted; one that cannot be read is kept, since nothing says it is wrong.
bool read_stored_rom(const GameEntry& game, std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = stored_rom_path(game.game_id);
    std::error_code error;
    bytes = read_file(path, error);
    if (error) {
        if (!platform::is_missing(error)) {
            std::fprintf(stderr, "The stored ROM %s could not be read (%s); it is kept\n",
                         platform::printable_path(path).c_str(), platform::error_text(error).c_str());
        }
        return false;
    }
    if (rom_digest(bytes) == game.rom_hash) {
        return true;
    }
    bytes.clear();
    if (platform::remove_file(path, error)) {
        std::fprintf(stderr, "The stored ROM %s was not the game's image and is removed\n",
                     platform::printable_path(path).c_str());
    } else {
        std::fprintf(stderr, "The stored ROM %s is not the game's image, but it could not be removed: %s\n",
                     platform::printable_path(path).c_str(), platform::error_text(error).c_str());
    }
    return false;
}

} // namespace

RomValidationResult select_rom(const std::filesystem::path& path, const std::string& game_id) {
    const GameEntry* game = find_game(game_id);
    if (game == nullptr) {
        return RomValidationResult::UnknownGame;
    }
    std::error_code error;
    if (std::filesystem::file_size(path, error) > max_rom_file_size && !error) {
        return RomValidationResult::NotN64Rom;
    }
    std::vector<uint8_t> bytes = read_file(path, error);
    if (bytes.empty()) {
        return RomValidationResult::Unreadable;
    }
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
    ByteOrder order = byte_order_of(bytes);
    if (order == ByteOrder::Unknown) {
        return RomValidationResult::NotN64Rom;
    }
    normalise(bytes, order);
    if (rom_digest(bytes) != game->rom_hash) {
        return judge_by_name(bytes, *game);
    }
    // The stored copy is either the old one or the whole new one, never a part.
    if (!write_file_replacing(stored_rom_path(game_id), bytes)) {
        return RomValidationResult::WriteFailed;
    }
    return RomValidationResult::Stored;
}

bool check_stored_rom(const GameEntry& game) {
    std::vector<uint8_t> bytes;
    return read_stored_rom(game, bytes);
}

void check_all_stored_roms() {
    for (const std::string& id : registered_game_ids()) {
        const GameEntry* game = find_game(id);
        if (game != nullptr && check_stored_rom(*game)) {
            std::lock_guard lock(valid_roms_mutex);
            valid_game_roms.insert(id);
        }
    }
}

bool is_rom_valid(const std::string& game_id) {
    std::lock_guard lock(valid_roms_mutex);
    return valid_game_roms.contains(game_id);
}

bool load_stored_rom(const std::string& game_id) {
    const GameEntry* game = find_game(game_id);
    if (game == nullptr) {
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!read_stored_rom(*game, bytes)) {
        return false;
    }
    set_rom_contents(std::move(bytes));
    return true;
}

void set_rom_contents(std::vector<uint8_t>&& contents) {
    rom = std::move(contents);
}

std::span<const uint8_t> get_rom() {
    return rom;
}

} // namespace zirera
