// ROM intake: the command-line ROM, the file dialog and the launcher's start action.
#include <cstdio>

#include "brelk/shell.hpp"
#include "platform/file_dialog.hpp"
#include "platform/text.hpp"
#include "zirera/game.hpp"
#include "zirera/rom.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/supported_rom.hpp"

namespace brelk {

// Turns a ROM path into a stored ROM or into a text for the player, where an empty string means
// there is nothing to report. choose_rom gets the path from the dialog and hands it to
// select_rom_file, which has the runtime validate it and words each refusal. A refusal goes out
// twice: to the caller with its line breaks, and to stderr as one line. Starting the game is a
// separate step that goes by game id and takes no path.
std::string wrong_rom_text(uint64_t accepted_digest, const std::string& sha1) {
    if (accepted_digest == 0) {
        // No dump can match the placeholder: say so, and how to make a build that accepts one.
        return "This build accepts no ROM: it was made without the digest of the supported ROM.\n"
               "Build it with -DBRELK_ROM_XXH3=0x... set to the XXH3 digest of your ROM in .z64 byte order, "
               "which \"xxhsum -H3 rom.z64\" prints.";
    }
    std::string text = "That is not the right game or version.\n\nThis build needs Brelk 64 (USA) V1.0\n(";
    // The search finds nothing in an empty string or in one made only of zeros, and the hash is
    // then left out, so the bracket holds just the file types.
    if (sha1.find_first_not_of('0') != std::string::npos) text += "sha1 " + sha1 + "; ";
    return text + ".z64, .v64 or .n64).";
}

std::string select_rom_file(const std::filesystem::path& rom) {
    std::string text;
    switch (zirera::select_rom(rom, game_id)) {
    case zirera::RomValidationResult::Stored:
        zirera::check_all_stored_roms();
        return {};
    case zirera::RomValidationResult::Unreadable: text = "Could not open that file."; break;
    case zirera::RomValidationResult::NotN64Rom: text = "That file is not an N64 ROM."; break;
    case zirera::RomValidationResult::WrongGame:
    case zirera::RomValidationResult::WrongVersion: {
        // An unregistered game gives a null entry and so a digest of 0, which selects the text
        // about a build that accepts no ROM.
        const zirera::GameEntry* entry = zirera::find_game(game_id);
        text = wrong_rom_text(entry != nullptr ? entry->rom_hash : 0, zirera::supported_rom_sha1);
        break;
    }
    case zirera::RomValidationResult::WriteFailed:
        text = "That is the right ROM, but it could not be stored in the data folder " +
               platform::printable_path(zirera::get_app_folder_path()) +
               ".\n\nCheck that the folder can be written to and that the disk has room.";
        break;
    default: text = "That ROM could not be validated."; break;
    }
    // The reason on one line: each run of the message's line breaks becomes one space.
    std::string reason;
    // A break is dropped when the line so far is empty only if nothing else stands there to
    // separate: it adds a space unless one was just written. "version.\n\nThis" becomes "version.
    // This", while spaces already in the text are kept as they are.
    for (char c : text) {
        if (c != '\n') reason.push_back(c);
        else if (reason.empty() || reason.back() != ' ') reason.push_back(' ');
    }
    std::fprintf(stderr, "[brelk] ROM rejected: %s: %s\n", platform::printable_path(rom).c_str(), reason.c_str());
    return text;
}

std::string choose_rom() {
    std::filesystem::path chosen;
    std::string error;
    switch (platform::open_file_dialog("Choose the Brelk 64 ROM", "N64 ROM", {"z64", "v64", "n64"}, chosen, error)) {
    // Cancelling returns the same empty string as a stored ROM, so the caller cannot tell them
    // apart by this result.
    case platform::DialogResult::Cancelled: return {};
    case platform::DialogResult::Unavailable:
        return "Could not open a file dialog: " + error + "\nRun once as: brelk.exe path\\to\\rom.z64";
    case platform::DialogResult::Failed: return "File dialog error: " + error;
    case platform::DialogResult::Chosen: break;
    }
    std::fprintf(stderr, "[brelk] ROM picked: %s\n", platform::printable_path(chosen).c_str());
    return select_rom_file(chosen);
}

void start_game_from_launcher() {
    std::fprintf(stderr, "[brelk] starting the game\n");
    zirera::start_game(game_id, "");
}

} // namespace brelk
