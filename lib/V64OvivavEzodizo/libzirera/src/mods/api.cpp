// The mod programming interface: host functions mod code imports by name.
#include "zirera/mods/api.hpp"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_set>

#include "platform/text.hpp"
#include "zirera/sections.hpp"

namespace zirera::mods {

namespace {

// Host callbacks behind the exported functions below. Each handler tests the callback it needs
// before the call, so one the host left empty leads to that handler's fallback (r2 = 0, an ignored
// request, NotDeclared) instead of a call through an empty function.
ApiHost api_host;

// Guest addresses of the blocks this interface handed to mods and that are not freed yet.
std::mutex issued_blocks_mutex;
// return_string adds an address and zirera_free_config_string removes it. Both use the unsigned
// 32-bit form, so the value a mod passes back matches the stored one.
std::unordered_set<uint32_t> issued_blocks;

// Keeps the low 32 bits of the register: a sign-extended 0xFFFFFFFF80001000 becomes 0x80001000,
// the form is_guest_range compares.
uint32_t guest_address_of(const zirera_context* ctx, gpr zirera_context::*reg) {
    return static_cast<uint32_t>(ctx->*reg);
}

// For an address below the start the subtraction wraps, which is why the address itself is tested
// too. The size is compared with the room left instead of being added to the offset, so a huge
// size cannot overflow: with 16 bytes left, 16 passes and 17 fails.
bool is_guest_range(uint32_t address, uint32_t size) {
    uint32_t offset = address - guest_memory_start;
    return address >= guest_memory_start && offset < guest_memory_size && size <= guest_memory_size - offset;
}

// 64-bit MIPS registers hold 32-bit values sign-extended, so 0x80001000 has to reach r2 as
// 0xFFFFFFFF80001000.
int64_t sign_extend(uint32_t value) { return int64_t(int32_t(value)); }

// Copies `text` into a new heap block the mod owns; r2 = its guest address, or 0.
void return_string(uint8_t* rdram, zirera_context* ctx, std::string_view text) {
    // Cleared first so that each early return below reports failure as 0.
    ctx->r2 = 0;
    // The upper limit keeps the rounded size below within guest_memory_size and therefore within
    // 32 bits.
    if (!api_host.alloc || text.size() > guest_memory_size - 16) {
        return;
    }
    // Rounds down to a multiple of 16 and adds 16, which leaves room for the terminator in every
    // case: 5 characters take 16 bytes, 15 take 16, and 16 take 32.
    uint32_t size = (uint32_t(text.size()) & ~0xFu) + 16;
    auto* block = static_cast<uint8_t*>(api_host.alloc(rdram, size));
    if (block == nullptr) {
        return;
    }
    // The allocator returns a host pointer into rdram, so its distance from rdram is the guest
    // offset.
    uint32_t offset = uint32_t(block - rdram);
    for (std::size_t i = 0; i < text.size(); i++) {
        // Guest memory is stored as 32-bit words in host order, so a single byte is reached by
        // flipping the low two bits of its offset: byte 0 lies at index 3 and byte 5 at index 6.
        rdram[(offset + i) ^ 3] = static_cast<uint8_t>(text[i]);
    }
    rdram[(offset + text.size()) ^ 3] = 0;
    uint32_t address = offset + guest_memory_start;
    {
        std::lock_guard lock(issued_blocks_mutex);
        // Recorded before r2 gives the address to the mod, so a later release finds it.
        issued_blocks.insert(address);
    }
    ctx->r2 = sign_extend(address);
}

// Hands the mod an absolute path as UTF-8 text in a new heap block. If the path cannot be made
// absolute this throws a filesystem_error that carries it, while a failed allocation gives r2 = 0.
void return_path(uint8_t* rdram, zirera_context* ctx, const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        throw std::filesystem::filesystem_error("absolute", path, ec);
    }
    std::u8string text = absolute.u8string();
    return_string(rdram, ctx, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// Takes the option's name from the string r4 points to. An unreadable name or a missing callback
// gives monostate, which the three getters turn into 0, 0.0 or a null address.
config::ConfigValue read_option(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index) {
    std::optional<std::string> id = read_guest_string(rdram, ctx);
    if (!id || !api_host.get_mod_config_value) {
        return std::monostate{};
    }
    return api_host.get_mod_config_value(mod_index, *id);
}

// Truncated toward zero; outside the signed 32-bit range the value saturates, NaN gives 0.
int32_t truncate_to_s32(double value) {
    // Every ordered comparison with NaN is false, so without this test it would pass both range
    // checks and reach the cast, where the conversion is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    // Both limits are tested before the cast because converting an out-of-range double to int32_t
    // is undefined. 3e9 gives INT32_MAX, and -1.9 passes through to become -1.
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return int32_t(value);
}

} // namespace

// The handlers read api_host without a lock, so the host has to be set before mod code can call
// them.
void set_api_host(ApiHost host) { api_host = std::move(host); }

// Returns a host copy of the string. nullopt means the address lies outside guest memory; a
// terminator right at a valid address gives an empty string instead.
std::optional<std::string> read_guest_string_at(uint8_t* rdram, uint32_t address) {
    if (!is_guest_range(address, 1)) {
        return std::nullopt;
    }
    std::string text;
    // The end of guest memory also ends the loop, so an unterminated string yields the bytes up to
    // there.
    for (uint32_t offset = address - guest_memory_start; offset < guest_memory_size; offset++) {
        char c = static_cast<char>(rdram[offset ^ 3]);
        if (c == '\0') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

std::optional<std::string> read_guest_string(uint8_t* rdram, zirera_context* ctx) {
    return read_guest_string_at(rdram, guest_address_of(ctx, &zirera_context::r4));
}

// Accepts a name that stays one path component: separators, colons and control characters are
// refused, and so is ".." anywhere, which rules out "a..b" as well. "slot1" passes.
bool is_safe_save_name(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : name) {
        // char may be signed; without the cast, UTF-8 bytes from 0x80 up would compare as less
        // than 0x20 and be refused.
        auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

// The ext exports also receive the index of the calling mod, while the base exports get just the
// memory and the context, so a handler's signature decides which call registers it. Mods import by
// these strings, so changing one breaks the mods that use it.
void register_mod_api() {
    register_ext_base_export("zirera_get_config_u32", zirera_get_config_u32);
    register_ext_base_export("zirera_get_config_double", zirera_get_config_double);
    register_ext_base_export("zirera_get_config_string", zirera_get_config_string);
    register_base_export("zirera_free_config_string", zirera_free_config_string);
    register_ext_base_export("zirera_get_mod_version", zirera_get_mod_version);
    register_ext_base_export("zirera_change_save_file", zirera_change_save_file);
    register_base_export("zirera_get_save_file_path", zirera_get_save_file_path);
    register_base_export("zirera_get_mod_folder_path", zirera_get_mod_folder_path);
    register_ext_base_export("zirera_get_mod_file_path", zirera_get_mod_file_path);
    register_ext_base_export("zirera_is_dependency_met", zirera_is_dependency_met);
}

} // namespace zirera::mods

using namespace zirera::mods;

// Converts whichever type the option holds into an integer in r2. A string option or a missing
// value gives 0.
extern "C" void zirera_get_config_u32(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index) {
    zirera::config::ConfigValue value = read_option(rdram, ctx, mod_index);
    int64_t result = 0;
    if (const auto* choice = std::get_if<uint32_t>(&value)) {
        // The choice keeps its 32 bits but is sign-extended for the register, so 0xFFFFFFFF is
        // stored as -1.
        result = sign_extend(*choice);
    } else if (const auto* number = std::get_if<double>(&value)) {
        result = truncate_to_s32(*number);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        result = *flag ? 1 : 0;
    }
    ctx->r2 = result;
}

// The same conversion as the integer getter, returned in f0. A choice is widened as unsigned, so
// 0xFFFFFFFF becomes 4294967295.0 here.
extern "C" void zirera_get_config_double(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index) {
    zirera::config::ConfigValue value = read_option(rdram, ctx, mod_index);
    double result = 0.0;
    if (const auto* choice = std::get_if<uint32_t>(&value)) {
        result = double(*choice);
    } else if (const auto* number = std::get_if<double>(&value)) {
        result = *number;
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        result = *flag ? 1.0 : 0.0;
    }
    ctx->f0.d = result;
}

// Only a string option yields a block, which the mod then owns and gives back through
// zirera_free_config_string; any other type returns 0.
extern "C" void zirera_get_config_string(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index) {
    zirera::config::ConfigValue value = read_option(rdram, ctx, mod_index);
    if (const auto* text = std::get_if<std::string>(&value)) {
        return_string(rdram, ctx, *text);
    } else {
        ctx->r2 = 0;
    }
}

// Also releases the blocks of the path functions, since they come from return_string too. Address
// 0 is ignored without a message, so a mod may pass on a failed result unchecked.
extern "C" void zirera_free_config_string(uint8_t* rdram, zirera_context* ctx) {
    uint32_t address = guest_address_of(ctx, &zirera_context::r4);
    if (address == 0) {
        return;
    }
    // Only the start of a live heap block may be released: anything else would corrupt the heap.
    bool live = false;
    if (is_guest_range(address, 1)) {
        {
            std::lock_guard lock(issued_blocks_mutex);
            // Erasing tests and forgets the address in one locked step, so a second release of the
            // same address no longer finds it here.
            live = issued_blocks.erase(address) != 0;
        }
        // An address that is not in the set may still be a heap block, so the host's own check
        // decides. Without that callback only recorded blocks are released.
        if (!live && api_host.is_heap_block) {
            live = api_host.is_heap_block(rdram, rdram + (address - guest_memory_start));
        }
    }
    if (!live || !api_host.free) {
        std::fprintf(stderr, "zirera_free_config_string: ignoring 0x%08X, which is not a block of the heap\n", address);
        return;
    }
    api_host.free(rdram, rdram + (address - guest_memory_start));
}

// r4, r5 and r6 point to the words that receive major, minor and patch. All three are checked
// before the first write, so one bad pointer leaves the other two words untouched.
extern "C" void zirera_get_mod_version(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index) {
    if (!api_host.get_mod_version) {
        return;
    }
    const uint32_t targets[3] = {guest_address_of(ctx, &zirera_context::r4), guest_address_of(ctx, &zirera_context::r5),
                                 guest_address_of(ctx, &zirera_context::r6)};
    for (uint32_t target : targets) {
        if (!is_guest_range(target, 4) || (target & 3) != 0) {
            std::fprintf(stderr, "zirera_get_mod_version: 0x%08X is not a word of guest memory\n", target);
            return;
        }
    }
    zirera::Version version = api_host.get_mod_version(mod_index);
    const int32_t numbers[3] = {version.major, version.minor, version.patch};
    for (int i = 0; i < 3; i++) {
        // No byte flip is needed here: an aligned guest word already lies in host order.
        auto* word = reinterpret_cast<int32_t*>(rdram + (targets[i] - guest_memory_start));
        *word = numbers[i];
    }
}

// The save file name comes from r4 and is checked before any callback runs, so a refused name
// leaves a message and the host is not asked to change anything.
extern "C" void zirera_change_save_file(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index) {
    std::optional<std::string> name = read_guest_string(rdram, ctx);
    if (!name || !is_safe_save_name(*name)) {
        std::fprintf(stderr, "zirera_change_save_file: refusing the save file name \"%s\"\n",
                     name ? platform::escape_control_characters(*name).c_str() : "");
        return;
    }
    if (!api_host.get_mod_id || !api_host.change_save_file) {
        return;
    }
    std::string mod_id = api_host.get_mod_id(mod_index);
    // Copying the id into a u8string makes the path read it as UTF-8 instead of the platform's
    // narrow encoding.
    api_host.change_save_file(std::filesystem::path(std::u8string(mod_id.begin(), mod_id.end())), *name);
}

extern "C" void zirera_get_save_file_path(uint8_t* rdram, zirera_context* ctx) {
    ctx->r2 = 0;
    if (api_host.get_save_file_path) {
        return_path(rdram, ctx, api_host.get_save_file_path());
    }
}

extern "C" void zirera_get_mod_folder_path(uint8_t* rdram, zirera_context* ctx) {
    ctx->r2 = 0;
    if (api_host.get_mods_folder) {
        return_path(rdram, ctx, api_host.get_mods_folder());
    }
}

extern "C" void zirera_get_mod_file_path(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index) {
    ctx->r2 = 0;
    if (api_host.get_mod_path) {
        return_path(rdram, ctx, api_host.get_mod_path(mod_index));
    }
}

// Returns the numeric DependencyStatus, not a plain yes or no. An unreadable id or a missing
// callback gives the same answer as an undeclared dependency.
extern "C" void zirera_is_dependency_met(uint8_t* rdram, zirera_context* ctx, std::size_t mod_index) {
    std::optional<std::string> id = read_guest_string(rdram, ctx);
    if (!id || !api_host.get_dependency_status) {
        ctx->r2 = static_cast<int64_t>(zirera::mods::DependencyStatus::NotDeclared);
        return;
    }
    ctx->r2 = static_cast<int64_t>(api_host.get_dependency_status(mod_index, *id));
}
