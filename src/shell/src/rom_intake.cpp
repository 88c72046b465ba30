// ROM intake: the command-line ROM, the file dialog and the launcher's start action.
#include <cstdio>

#include "brelk/shell.hpp"
#include "platform/file_dialog.hpp"
#include "zirera/rom.hpp"
#include "zirera/supported_rom.hpp"

namespace brelk {

std::string select_rom_file(const std::filesystem::path& rom) {
    std::string text;
    switch (zirera::select_rom(rom, game_id)) {
    case zirera::RomValidationResult::Stored:
        zirera::check_all_stored_roms();
        return {};
    case zirera::RomValidationResult::Unreadable: text = "Could not open that file."; break;
    case zirera::RomValidationResult::NotN64Rom: text = "That file is not an N64 ROM."; break;
    case zirera::RomValidationResult::WrongGame:
    case zirera::RomValidationResult::WrongVersion:
        text = std::string("That is not the right game or version.\n\nThis build needs Brelk 64 (USA) V1.0\n(sha1 ") +
               zirera::supported_rom_sha1 + "; .z64, .v64 or .n64).";
        break;
    default: text = "That ROM could not be validated."; break;
    }
    std::fprintf(stderr, "[brelk] ROM rejected: %s\n", rom.string().c_str());
    return text;
}

std::string choose_rom() {
    std::filesystem::path chosen;
    std::string error;
    switch (platform::open_file_dialog("Choose the Brelk 64 ROM", "N64 ROM", {"z64", "v64", "n64"}, chosen, error)) {
    case platform::DialogResult::Cancelled: return {};
    case platform::DialogResult::Unavailable:
        return "Could not open a file dialog: " + error + "\nRun once as: brelk.exe path\\to\\rom.z64";
    case platform::DialogResult::Failed: return "File dialog error: " + error;
    case platform::DialogResult::Chosen: break;
    }
    std::fprintf(stderr, "[brelk] ROM picked: %s\n", chosen.string().c_str());
    return select_rom_file(chosen);
}

void start_game_from_launcher() {
    std::fprintf(stderr, "[brelk] starting the game\n");
    zirera::start_game(game_id, "");
}

} // namespace brelk
