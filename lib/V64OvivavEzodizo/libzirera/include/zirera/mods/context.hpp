// The mod manager: registered content and archive types, the opened mods with their
// enabled state and order, and the bookkeeping that loading mod code leaves behind.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <blockingconcurrentqueue.h>

#include "platform/library.hpp"
#include "zirera/config.hpp"
#include "zirera/mods/errors.hpp"
#include "zirera/abi.h"
#include "zirera/mods/hooks.hpp"
#include "zirera/mods/manifest.hpp"
#include "zirera/mods/mods_config.hpp"
#include "zirera/types.hpp"

namespace N64Zirera {
struct Context;
}

namespace zirera::mods {

class ModContext;
struct ModHandle;

using ModContentTypeId = std::size_t;

// One kind of mod content, marked by the presence of a file inside the mod.
struct ModContentType {
    std::string content_filename;
    // Mods with this content may be enabled or disabled while mods are loaded.
    bool allow_runtime_toggle = false;
    void (*on_enabled)(ModContext& context, const ModHandle& mod) = nullptr;
    void (*on_disabled)(ModContext& context, const ModHandle& mod) = nullptr;
};

// An archive extension that holds mods.
struct ModContainerType {
    // Empty: every registered content type is looked for.
    std::vector<ModContentTypeId> supported_content_types;
    bool requires_manifest = true;
};

enum class DependencyStatus : uint32_t {
    Met,
    NotDeclared,
    NotLoaded,
    WrongVersion,
};

struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

// The runtime services handed to the code of every mod.
struct ModCodeHandleInputs {
    uint32_t base_event_index = 0;
    void (*zirera_trigger_event)(uint8_t* rdram, zirera_context* ctx, uint32_t event) = nullptr;
    zirera_func_t* (*get_function)(uint32_t address) = nullptr;
    void (*cop0_status_write)(zirera_context* ctx, uint32_t value) = nullptr;
    int64_t (*cop0_status_read)(zirera_context* ctx) = nullptr;
    void (*switch_error)(const char* function, uint32_t vram, uint32_t jump_table) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    // The base game's section load addresses, one per registered section.
    const int32_t* reference_section_addresses = nullptr;
};

// Loaded code of a mod (a native library or recompiled code); made when mod code is loaded.
struct ModCodeHandle {
    virtual ~ModCodeHandle() = default;
    virtual bool good() = 0;
    virtual uint32_t get_api_version() = 0;
    virtual void set_imported_function(std::size_t import_index, GenericFunction func) = 0;
    virtual CodeModLoadError populate_reference_symbols(const N64Zirera::Context& context,
                                                        std::string& error_param) = 0;
    virtual uint32_t get_base_event_index() = 0;
    virtual void set_local_section_address(std::size_t section_index, int32_t address) = 0;
    virtual GenericFunction get_function_handle(std::size_t function_index) = 0;
};

// A function generated while a mod's code is bound (an import that cannot be met, say).
struct ShimFunction {
    virtual ~ShimFunction() = default;
};

// A native library of a mod and the API version it declares.
class DynamicLibrary {
public:
    // Loads exactly the file at `path`; its own dependencies are searched beside it and in the
    // system folders only.
    explicit DynamicLibrary(const std::filesystem::path& path);
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    bool good() const { return library.is_open(); }
    void* get_symbol(const char* name) const { return library.symbol(name); }
    // "zirera_api_version" of the library; 0xFFFFFFFF when it has none.
    uint32_t api_version = 0xFFFFFFFFu;

private:
    platform::DynamicLibrary library;
};

// Version 1 is the only one; 0xFFFFFFFF means the library declared none.
CodeModLoadError validate_api_version(uint32_t api_version, std::string& error_text);

// A hooked base function and the kind of its hook (entry or return).
struct HookDefinition {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    friend bool operator==(const HookDefinition&, const HookDefinition&) = default;
};

struct HookDefinitionHash {
    std::size_t operator()(const HookDefinition& hook) const noexcept {
        // Function addresses are word aligned, so bit 0 is free for the hook point.
        uint64_t key = (uint64_t(hook.section_rom) << 32) | hook.function_vram | uint64_t(hook.at_return);
        return std::hash<uint64_t>{}(key);
    }
};

// One hook point whose base function must be regenerated with its hook calls.
struct HookWork {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    std::size_t slot = 0;
};

// The 16 bytes a replacement overwrote at the start of a base function, and whose they are.
struct PatchedFunction {
    uint8_t original[16];
    std::string mod_id;
};

// One opened mod.
struct ModHandle {
    ModManifest manifest;
    config::Config config;
    std::unique_ptr<ModCodeHandle> code_handle;
    // The mod's symbols, made and filled when its code is loaded.
    std::shared_ptr<N64Zirera::Context> recompiler_context;
    std::vector<uint32_t> section_load_addresses;
    std::vector<ModContentTypeId> content_types;
    // "thumb.dds", else "thumb.png", else empty: the thumbnail the mod has.
    std::string thumbnail_file;
    std::unordered_map<std::string, std::size_t> exports_by_name;
    std::unordered_map<std::string, zirera_func_t*> native_library_exports;
    std::unordered_map<std::string, std::size_t> events_by_name;
    std::vector<std::unique_ptr<DynamicLibrary>> native_library_handles;
    std::vector<std::size_t> game_indices;
    bool runtime_toggleable = true;

    ModHandle(const ModContext& context, ModManifest&& manifest, config::Config&& config,
              std::vector<std::size_t>&& game_indices, std::vector<ModContentTypeId>&& content_types,
              std::string&& thumbnail_file);
    ModDetails get_details() const;
    // The thumbnail's bytes, read from the mod now; empty when it has none or it cannot be read.
    std::vector<char> read_thumbnail() const;
    bool is_for_game(std::size_t game_index) const;

    // native_libraries.cpp: the mod's listed native libraries and lookups through its code
    CodeModLoadError load_native_library(const NativeLibraryManifest& library, std::string& error_param);
    bool get_export_function(const std::string& name, GenericFunction& out) const;
    bool get_global_event_index(const std::string& name, std::size_t& out) const;
};

class ModContext {
public:
    // `save_delay` is the quiet period after which the saving thread writes a batch.
    explicit ModContext(std::chrono::milliseconds save_delay = std::chrono::milliseconds(1000));
    ~ModContext();
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;

    // context.cpp: registration, records and read accessors
    ModContentTypeId register_content_type(const ModContentType& type);
    bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& types,
                                 bool requires_manifest);
    void register_game(const std::string& mod_game_id);
    void set_mods_config_path(const std::filesystem::path& path);
    void set_mod_config_directory(const std::filesystem::path& path);
    void set_latest_game_mode(const std::string& game_mode);
    void close_mods();
    void add_opened_mod(ModManifest&& manifest, config::Config&& config, std::vector<std::size_t>&& game_indices,
                        std::vector<ModContentTypeId>&& content_types, std::string&& thumbnail_file);

    std::size_t num_opened_mods();
    std::string get_mod_id(std::size_t mod_index);
    std::string get_mod_display_name(std::size_t mod_index);
    std::filesystem::path get_mod_path(std::size_t mod_index);
    Version get_mod_version(std::size_t mod_index);
    std::optional<ModDetails> get_mod_details(const std::string& mod_id);
    // The mod's thumbnail, read when it is to be shown (ModHandle::read_thumbnail).
    std::vector<char> get_mod_thumbnail(std::size_t mod_index);
    config::ConfigValue get_mod_config_value(std::size_t mod_index, const std::string& option_id);
    // Stores a new option value and asks the saving thread to write the mod's configuration.
    bool set_mod_config_value(std::size_t mod_index, const std::string& option_id, const config::ConfigValue& value);
    DependencyStatus get_dependency_status(std::size_t mod_index, const std::string& dependency_id);
    std::size_t get_mod_order_index(std::size_t mod_index);
    std::vector<std::size_t> get_mod_order();
    bool is_mod_enabled(const std::string& mod_id);
    bool is_mod_auto_enabled(const std::string& mod_id);
    const std::string& get_latest_game_mode() const { return latest_game_mode; }
    const std::vector<ModContentType>& get_content_types() const { return content_types; }
    const std::unordered_map<std::string, std::size_t>& get_registered_mod_game_ids() const {
        return registered_mod_game_ids;
    }

    // discovery.cpp: scanning, mods.json and enabling
    std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& mods_folder);
    void load_mods_config();
    void enable_mod(const std::string& mod_id, bool enabled, bool save);

    // opening.cpp: one mod from a path
    ModOpenError open_mod_from_folder(const std::filesystem::path& path, std::string& error_param,
                                      const std::vector<ModContentTypeId>& supported_content_types,
                                      bool requires_manifest);
    ModOpenError open_mod(ModManifest& manifest, std::string& error_param,
                          const std::vector<ModContentTypeId>& supported_content_types, bool requires_manifest);

    // dependencies.cpp: checks made while mods are loaded
    void check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& errors);

    // loading.cpp: the loading pipeline, run once per start of a game with a mod game id
    std::vector<ModLoadErrorDetails> load_mods(const GameEntry& game, const std::string& game_mode_id,
                                               uint8_t* rdram, int32_t load_address, uint32_t& ram_used);
    void unload_mods();
    ModLoadError load_mod(ModHandle& mod, std::string& error_param);

    // code/code_loading.cpp: the code stages of the pipeline
    // The dependency id and name of one import of a loaded code mod; false when there is none.
    bool get_mod_import_info(std::size_t mod_index, std::size_t import_index, std::string& dependency_id,
                             std::string& import_name);
    CodeModLoadError load_mod_code(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& section_map,
                                   ModHandle& mod, int32_t load_address, bool hooks_available,
                                   uint32_t& ram_used);
    CodeModLoadError init_mod_code(ModHandle& mod, uint32_t base_event_index, std::string& error_param);
    CodeModLoadError resolve_code_dependencies(ModHandle& mod, std::size_t mod_index, std::string& error_param);
    // code/replacements.cpp: regenerates the hooked base functions no replacement carries
    std::vector<ModLoadErrorDetails> apply_replacements_and_hooks(
        const std::vector<HookWork>& work, const std::unordered_map<uint32_t, uint16_t>& section_map,
        const std::vector<uint8_t>& code_image);

    // mods_config.cpp: posting to the saving thread
    void post_config_request(ModConfigQueueEntry entry);

    // The bookkeeping of loaded mods, public for the loading stages.
    std::unordered_map<uintptr_t, PatchedFunction> patched_functions;
    std::unordered_map<std::string, std::size_t> loaded_mods_by_id;
    std::vector<std::size_t> loaded_code_mods;
    std::unique_ptr<ModCodeHandle> regenerated_code;
    // Base functions redirected to regenerated code, with their bytes before; put back by
    // unload_mods so that no base function calls hooks of mods that are gone.
    std::unordered_map<uintptr_t, PatchedFunction> redirected_functions;
    std::unordered_map<HookDefinition, std::size_t, HookDefinitionHash> hook_slot_indices;
    std::vector<bool> used_hook_slots;
    std::vector<std::unique_ptr<ShimFunction>> shim_functions;
    std::size_t num_events = 0;
    ModContentTypeId code_content_type = 0;
    ModContentTypeId rom_patch_content_type = 0;
    std::size_t loaded_game_index = SIZE_MAX;

    // Held by the loading stages while they walk the records.
    std::vector<ModHandle>& records() { return opened_mods; }

private:
    friend void mod_config_saving_thread(ModContext* context);
    void write_pending_mod_configs(const std::unordered_set<std::string>& mod_ids);
    void write_mods_list();
    void collect_required(const std::string& start, std::unordered_set<std::string>& into, bool call_enabled);
    void call_enabled(const ModHandle& mod);
    void call_disabled(const ModHandle& mod);

    std::vector<ModContentType> content_types;
    std::unordered_map<std::string, ModContainerType> container_types;
    std::unordered_map<std::string, std::size_t> registered_mod_game_ids;
    std::vector<ModHandle> opened_mods;
    std::unordered_map<std::string, std::size_t> opened_mods_by_id;
    std::vector<std::size_t> mod_order;
    std::vector<std::size_t> mod_order_lookup;
    std::mutex mod_ops_mutex;
    std::unordered_set<std::string> opened_mod_ids;
    std::unordered_set<std::string> enabled_mods;
    std::unordered_set<std::string> auto_enabled_mods;
    std::filesystem::path mods_config_path;
    std::filesystem::path mod_config_directory;
    std::mutex mod_config_mutex;
    std::string latest_game_mode;
    std::chrono::milliseconds save_delay;
    moodycamel::BlockingConcurrentQueue<ModConfigQueueEntry> mod_config_save_queue;
    std::thread mod_config_thread;
};

// Whether a loaded version meets a required one: major, then minor, then patch; the suffix
// takes no part.
bool version_at_least(const Version& have, const Version& need);

// The OS emulation's idle loop, which translated mod code enters when a guest thread pauses
// itself; the runtime's start sets it (loading.cpp).
void set_pause_self_function(void (*pause_self)(uint8_t* rdram));
void (*get_pause_self_function())(uint8_t* rdram);

// The enable callback of code content: lists the mod among the loaded code mods.
void on_code_mod_enabled(ModContext& context, const ModHandle& mod);

} // namespace zirera::mods
