// The mod loading pipeline: selection, ROM patch, dependencies, the code stages, hook slots,
// and the undoing of a load that failed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/code_patch.hpp"
#include "zirera/mods/bps.hpp"
#include "zirera/mods/context.hpp"
#include "zirera/mods/hooks.hpp"
#include "zirera/rom.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/sections.hpp"

namespace zirera::mods {

namespace {

// Takes the enabled mods of one game from opened to running, or undoes the attempt. load_mods
// works in a fixed order: select and enable mods, patch the ROM, check dependencies, place code,
// initialise it, link it, regenerate hooked base functions, and sort the callback lists. Errors
// are gathered within a stage, and the next stage starts only when there are none; otherwise
// unload_mods runs and the ROM is put back. loaded_game_index is set last, and from then on
// load_mods refuses another load until unload_mods has reset it.
bool has_content(const ModHandle& mod, ModContentTypeId type) {
    return std::find(mod.content_types.begin(), mod.content_types.end(), type) != mod.content_types.end();
}

std::string code_error_text(CodeModLoadError error, const std::string& detail) {
    std::string text = code_load_error_to_string(error);
    // A detail is joined with a bare colon, as in "text:detail"; without one the text stands
    // alone.
    if (!detail.empty()) {
        text += ":" + detail;
    }
    return text;
}

// The pre-patch ROM, put back when a load that patched it fails.
struct RomRestore {
    std::vector<uint8_t> original;
    bool patched = false;
    // Does nothing unless a patch went in, and clears the flag so that a second call is harmless.
    // The bytes are copied, not moved, so original stays whole for code_image, which may refer to
    // it.
    void restore() {
        if (patched) {
            set_rom_contents(std::vector<uint8_t>(original));
            patched = false;
        }
    }
};

// Null until set_pause_self_function is called, so users of the getter have to allow for null.
void (*pause_self_function)(uint8_t* rdram) = nullptr;

} // namespace

void set_pause_self_function(void (*pause_self)(uint8_t* rdram)) { pause_self_function = pause_self; }
void (*get_pause_self_function())(uint8_t* rdram) { return pause_self_function; }

// Checks the version before any on_enabled callback runs, so a mod that needs a newer version is
// refused with no content type told about it. error_param then carries the version the mod asks
// for. Callbacks run in the order of the mod's content_types, and types without one are skipped.
ModLoadError ModContext::load_mod(ModHandle& mod, std::string& error_param) {
    mod.section_load_addresses.clear();
    const Version& project = get_project_version();
    if (!version_at_least(project, mod.manifest.minimum_zirera_version)) {
        error_param = mod.manifest.minimum_zirera_version.to_string();
        return ModLoadError::RequiresNewerVersion;
    }
    for (ModContentTypeId type : mod.content_types) {
        if (content_types[type].on_enabled != nullptr) {
            content_types[type].on_enabled(*this, mod);
        }
    }
    return ModLoadError::Good;
}

std::vector<ModLoadErrorDetails> ModContext::load_mods(const GameEntry& game, const std::string& game_mode_id,
                                                       uint8_t* rdram, int32_t load_address, uint32_t& ram_used) {
    std::vector<ModLoadErrorDetails> errors;
    // A second load would reset the state the running mods depend on, and could free code
    // that base functions jump into: refuse it before anything changes.
    if (!patched_functions.empty() || loaded_game_index != SIZE_MAX) {
        std::printf("Mods already loaded!\n");
        std::fflush(stdout);
        errors.push_back({game.mod_game_id, ModLoadError::CodeLoadFailed, "Mods already loaded!"});
        return errors;
    }

    ram_used = 0;
    num_events = num_base_events();
    // unload_mods leaves this list alone, so entries from an earlier load are dropped here, before
    // any on_enabled callback runs.
    loaded_code_mods.clear();

    // The bytes hooked base functions are regenerated from: the ROM as it is before any patch
    // (kept also to put it back when the load fails), or the game's transform of it.
    RomRestore rom_restore;
    std::vector<uint8_t> transformed_image;
    {
        std::span<const uint8_t> rom = get_rom();
        // get_rom gives only a view, so the bytes are copied before set_rom_contents can replace
        // what it refers to.
        rom_restore.original.assign(rom.begin(), rom.end());
        if (game.uses_rom_transform && game.rom_transform) {
            transformed_image = game.rom_transform(rom_restore.original);
        }
    }
    // A game that needs a transform but has no function for it ends up with an empty image.
    // hooks_available is then false, and load_mod_code is told so.
    const std::vector<uint8_t>& code_image = game.uses_rom_transform ? transformed_image : rom_restore.original;
    const bool hooks_available = !code_image.empty();

    auto game_found = registered_mod_game_ids.find(game.mod_game_id);
    if (game_found == registered_mod_game_ids.end()) {
        errors.push_back({game.mod_game_id, ModLoadError::InvalidGame, {}});
        // Returns without fail(), since at this point no mod has been enabled and the ROM is
        // unchanged.
        return errors;
    }
    const std::size_t game_index = game_found->second;

    // Captures by reference, so it returns the errors added after this definition. Code patches
    // are undone first, then the ROM.
    auto fail = [&]() {
        unload_mods();
        rom_restore.restore();
        return errors;
    };

    // Selection: opened mods in the order they were opened.
    std::unordered_set<std::string> enabled, auto_enabled;
    {
        // The sets are copied so that the lock is released before any mod callback runs.
        // unload_mods and the end of this function take the same mutex again.
        std::lock_guard lock(mod_ops_mutex);
        enabled = enabled_mods;
        auto_enabled = auto_enabled_mods;
    }
    std::vector<std::size_t> load_list;
    for (std::size_t index = 0; index < opened_mods.size(); index++) {
        ModHandle& mod = opened_mods[index];
        const std::string& id = mod.manifest.mod_id;
        if (!mod.is_for_game(game_index) || (enabled.count(id) == 0 && auto_enabled.count(id) == 0)) {
            continue;
        }
        // A custom game mode loads only when it is the chosen one; ordinary mods pass whatever the
        // mode is.
        if (mod.manifest.custom_gamemode && id != game_mode_id) {
            continue;
        }
        load_list.push_back(index);
        loaded_mods_by_id.emplace(id, index);
        std::printf("Loading mod %s\n", id.c_str());
        std::string detail;
        ModLoadError result = load_mod(mod, detail);
        if (result != ModLoadError::Good) {
            errors.push_back({id, result, detail});
        }
    }
    std::fflush(stdout);
    if (!errors.empty()) {
        return fail();
    }

    // ROM patch: at most one mod may bring one.
    const ModHandle* patch_mod = nullptr;
    for (std::size_t index : load_list) {
        const ModHandle& mod = opened_mods[index];
        if (!has_content(mod, rom_patch_content_type)) {
            continue;
        }
        // The first mod with a patch is kept, and each later one is reported as conflicting with
        // it. With patches in A, B and C, the errors name B and C, both against A.
        if (patch_mod == nullptr) {
            patch_mod = &mod;
        } else {
            errors.push_back(
                {mod.manifest.mod_id, ModLoadError::RomPatchConflict, "conflicts with " + patch_mod->manifest.display_name});
        }
    }
    if (!errors.empty()) {
        return fail();
    }
    if (patch_mod != nullptr) {
        bool exists = false;
        std::vector<char> patch;
        if (patch_mod->manifest.file_handle) {
            patch = patch_mod->manifest.file_handle->read_file("patch.bps", exists);
        }
        if (!exists) {
            // The reason comes from the file handle when there is one; with no handle or an empty
            // text the message falls back to "cannot be read".
            const std::string reason = patch_mod->manifest.file_handle ? patch_mod->manifest.file_handle->error_text()
                                                                       : std::string();
            errors.push_back({patch_mod->manifest.mod_id, ModLoadError::InvalidRomPatch,
                              "patch.bps: " + (reason.empty() ? std::string("cannot be read") : reason)});
            return fail();
        }
        std::vector<uint8_t> patched;
        std::span<const uint8_t> patch_bytes(reinterpret_cast<const uint8_t*>(patch.data()), patch.size());
        // The patch is applied to the saved copy and written to a separate buffer, so a patch that
        // fails leaves the current ROM as it was.
        if (const int result = apply_bps_patch(rom_restore.original, patch_bytes, patched); result != BpsGood) {
            errors.push_back(
                {patch_mod->manifest.mod_id, ModLoadError::InvalidRomPatch, std::string("patch.bps: ") + bps_result_text(result)});
            return fail();
        }
        // From here on, every failing return has to go through fail(), or the patched ROM would
        // stay in place.
        rom_restore.patched = true;
        set_rom_contents(std::move(patched));
    }

    // Dependencies of every selected mod.
    std::vector<std::pair<ModLoadError, std::string>> dependency_errors;
    for (std::size_t index : load_list) {
        ModHandle& mod = opened_mods[index];
        check_dependencies(mod, dependency_errors);
        for (auto& [error, text] : dependency_errors) {
            errors.push_back({mod.manifest.mod_id, error, std::move(text)});
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    // Code: sections placed one after another, then the code of every mod, then its links.
    std::vector<uint32_t> event_bases(opened_mods.size(), 0);
    const auto& section_map = get_code_sections_by_rom();
    for (std::size_t index : loaded_code_mods) {
        ModHandle& mod = opened_mods[index];
        // Read before load_mod_code runs, so events that call adds to num_events are numbered from
        // this base. If num_events is 10 and the first mod adds 3, the second mod's base is 13.
        const uint32_t event_base = static_cast<uint32_t>(num_events);
        uint32_t used = 0;
        CodeModLoadError result = load_mod_code(rdram, section_map, mod, load_address, hooks_available, used);
        if (result == CodeModLoadError::Good) {
            ram_used += used;
            // Added as unsigned because signed overflow is undefined. For example, 0x7FFFFFF0 plus
            // 0x20 gives 0x80000010, which is negative as an int32_t. A mod that failed does not
            // move the address.
            load_address = static_cast<int32_t>(static_cast<uint32_t>(load_address) + used);
            event_bases[index] = event_base;
        } else {
            errors.push_back({mod.manifest.mod_id, ModLoadError::CodeLoadFailed, code_error_text(result, {})});
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    set_event_count(num_events);
    // The tables get their final size here, after every mod is placed and before initialising and
    // linking, because add_hook and add_event_callback need the entry to exist.
    set_hook_slot_count(hook_slot_indices.size());
    used_hook_slots.assign(hook_slot_indices.size(), false);

    for (std::size_t index : loaded_code_mods) {
        ModHandle& mod = opened_mods[index];
        std::string detail;
        CodeModLoadError result = init_mod_code(mod, event_bases[index], detail);
        if (result != CodeModLoadError::Good) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::CodeLoadFailed, code_error_text(result, detail)});
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    // A separate pass, so that links are resolved only once every code mod has been initialised
    // without error.
    for (std::size_t index : loaded_code_mods) {
        ModHandle& mod = opened_mods[index];
        std::string detail;
        CodeModLoadError result = resolve_code_dependencies(mod, index, detail);
        if (result != CodeModLoadError::Good) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::CodeLoadFailed, code_error_text(result, detail)});
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    // Hook slots no replacement carries: their base functions are regenerated with the calls.
    std::vector<HookWork> work;
    for (const auto& [hook, slot] : hook_slot_indices) {
        if (!used_hook_slots[slot]) {
            work.push_back({hook.section_rom, hook.function_vram, hook.at_return, slot});
        }
        // Set for every slot, including those a replacement carries, because sort_hooks below
        // needs the direction of each one.
        set_hook_slot_return(slot, hook.at_return);
    }
    if (!work.empty()) {
        // Brings the hooks of one function next to each other, with the entry hook before the
        // return hook because false sorts before true.
        std::sort(work.begin(), work.end(), [](const HookWork& a, const HookWork& b) {
            if (a.section_rom != b.section_rom) return a.section_rom < b.section_rom;
            if (a.function_vram != b.function_vram) return a.function_vram < b.function_vram;
            return a.at_return < b.at_return;
        });
        errors = apply_replacements_and_hooks(work, section_map, code_image);
        if (!errors.empty()) {
            return fail();
        }
    }

    // Sorting waits until the linking pass is over, so it covers every callback registered by
    // then.
    sort_event_callbacks(*this);
    sort_hooks(*this);
    {
        // Set only after everything has succeeded; until then SIZE_MAX stands for no loaded game.
        std::lock_guard lock(mod_ops_mutex);
        loaded_game_index = game_index;
    }
    return errors;
}

// Undoes the code changes and empties the tables of a load, whether it finished or stopped
// halfway; with nothing loaded the loops have no work. Putting the ROM back is left to the fail
// path of load_mods.
void ModContext::unload_mods() {
    for (const auto& [address, patch] : patched_functions) {
        // The saved original bytes live in the map entry, so they must be written back before the
        // map is cleared. A failed write is logged and the loop goes on, so the other functions
        // still get their code back.
        if (!platform::write_code(reinterpret_cast<void*>(address), patch.original, sizeof(patch.original))) {
            std::fprintf(stderr, "Failed to restore the code of a replaced function of mod %s\n",
                         patch.mod_id.c_str());
        }
    }
    patched_functions.clear();
    for (const auto& [address, redirect] : redirected_functions) {
        if (!platform::write_code(reinterpret_cast<void*>(address), redirect.original, sizeof(redirect.original))) {
            std::fprintf(stderr, "Failed to restore the code of a hooked function\n");
        }
    }
    redirected_functions.clear();
    loaded_mods_by_id.clear();
    hook_slot_indices.clear();
    used_hook_slots.clear();
    shim_functions.clear();
    clear_event_callbacks();
    // Comes after the base code is restored, because run_hook ends the process when a slot number
    // lies beyond the table.
    clear_hooks();
    num_events = num_base_events();
    std::lock_guard lock(mod_ops_mutex);
    loaded_game_index = SIZE_MAX;
}

} // namespace zirera::mods
