// The mod loading pipeline on the test game: code mods recompiled at load time, native mod
// libraries, replacements, hooks, events, exports between mods, order, unloading, and every
// load failure leaving nothing installed.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include <zlib.h>

#include "platform/code_patch.hpp"
#include "platform/memory.hpp"
#include "symbol_file_builder.hpp"
#include "test_game.hpp"
#include "test_support.hpp"
#include "zirera/mods/api.hpp"
#include "zirera/mods/context.hpp"
#include "zirera/mods/hooks.hpp"
#include "zirera/rom.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/sections.hpp"

namespace mod_loading_test {
namespace {

namespace fs = std::filesystem;
using namespace zirera::mods;
using N64Zirera::testing::SymbolFileSpec;

// These are guest addresses. Host code reaches one at rdram + (address - guest_memory_start), as
// guest_log does.
constexpr uint32_t load_address = 0x81000000;
// The log is a word with the number of entries, followed by the entries. The stack starts 1 MiB
// higher and grows down towards it.
constexpr uint32_t log_address = 0x80100000;
constexpr uint32_t stack_top = 0x80200000;

// CMake stores a value ending in NOTFOUND when it cannot find a program; that becomes an empty
// path here, which SetUpTestSuite tests for.
std::string tool_path(const char* path) {
    const std::string value = path;
    return value.find("NOTFOUND") == std::string::npos ? value : "";
}

// The files of a code mod built by the MIPS compiler and the ELF-to-mod tool.
struct BuiltMod {
    std::string syms, binary;
};

// Shared by the whole suite, because compiling the mods is slow and the results do not change. A
// non-empty failure text stops each test in SetUp; which text it is decides between skipping and
// failing.
struct Toolchain {
    uint8_t* rdram = nullptr;
    std::map<std::string, BuiltMod> mods;
    std::string failure;
};
Toolchain* toolchain = nullptr;

// Compiles the C source to an object file, lets the Python tool turn that into a symbol file and a
// binary, and keeps both in memory. A failure is recorded in toolchain->failure rather than
// reported here, and the mod then has no entry in toolchain->mods.
void build_mod(const std::string& name, const std::string& tool_arguments) {
    const std::string gcc = tool_path(MIPS_GCC), python = tool_path(PYTHON3);
    mods_test::ScratchFolder scratch;
    const fs::path object = scratch / (name + ".o");
    // Some flags are needed for code the loader can translate. -mno-check-zero-division keeps gcc
    // from adding teq after a division, which the recompiler refuses. -fno-optimize-sibling-calls
    // keeps calls as calls instead of jumps at a function's end. -G0, -fno-pic and -mno-abicalls
    // avoid data access through a global pointer.
    const std::string compile = gcc +
                                " -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -mno-check-zero-division -O2"
                                " -fno-optimize-sibling-calls -c -I " +
                                mods_test::quote(FIXTURES) + " " + mods_test::quote(fs::path(FIXTURES) / (name + ".c")) +
                                " -o " + mods_test::quote(object);
    const std::string convert = python + " " + mods_test::quote(MOD_TOOL) + " " + mods_test::quote(object) +
                                " --syms " + mods_test::quote(scratch / "syms") + " --binary " +
                                mods_test::quote(scratch / "binary") + " " + tool_arguments + " > /dev/null";
    // The converter needs the object file, so it does not run when the compiler failed.
    if (!mods_test::run(compile) || !mods_test::run(convert)) {
        toolchain->failure = "building " + name + " failed";
        return;
    }
    // Both files are read into strings before the scratch folder goes out of scope.
    toolchain->mods[name] = {mods_test::read_file(scratch / "syms"), mods_test::read_file(scratch / "binary")};
}

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A function that only returns, as the words of a code image.
std::string return_only_code(std::size_t functions) {
    std::string code;
    for (std::size_t i = 0; i < functions; i++) {
        // The words are jr ra (0x03E00008) and a nop in its delay slot. The explicit length 8 is
        // required: the literal contains zero bytes, and without it the string would stop at the
        // first one.
        code += std::string("\x03\xE0\x00\x08\x00\x00\x00\x00", 8);
    }
    return code;
}

// One code section of `functions` return-only functions at 0x81000000.
SymbolFileSpec return_only_symbols(std::size_t functions) {
    SymbolFileSpec spec;
    SymbolFileSpec::SectionSpec section;
    section.size = static_cast<uint32_t>(8 * functions);
    for (std::size_t i = 0; i < functions; i++) section.funcs.push_back({uint32_t(8 * i), 8});
    spec.sections.push_back(section);
    return spec;
}

// A BPS patch that turns the test game's ROM into the same ROM with its first byte 0xAB.
std::string first_byte_patch() {
    const std::vector<uint8_t> source = test_game_rom();
    std::vector<uint8_t> target = source;
    target[0] = 0xAB;
    std::vector<uint8_t> patch = {'B', 'P', 'S', '1'};
    // Writes a number in the BPS form: seven bits at a time, lowest first, with 0x80 marking the
    // last byte. The value 128 gives part 0 and leaves 1, so 0x00 is written, 1 is taken off, and
    // 0x80 ends it.
    auto number = [&](uint64_t value) {
        while (true) {
            const uint8_t part = value & 0x7F;
            value >>= 7;
            if (value == 0) {
                patch.push_back(0x80 | part);
                return;
            }
            patch.push_back(part);
            // Each continued byte counts as one extra unit of the next group, so the decrement has
            // to match what a decoder adds back; without it every number of two or more bytes
            // would decode too high.
            value--;
        }
    };
    auto put_crc = [&](const std::vector<uint8_t>& data) {
        const uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
        // BPS stores its checksums with the lowest byte first.
        for (int i = 0; i < 4; i++) patch.push_back(uint8_t(crc >> (8 * i)));
    };
    number(source.size());
    number(target.size());
    // Length of the metadata, which is empty.
    number(0);
    // An action is (length - 1) * 4 plus its type. Type 1 takes bytes from the patch itself, so
    // the number 1 means one such byte, the 0xAB that follows.
    number(1);  // target read of one byte
    patch.push_back(0xAB);
    // Type 0 copies from the source at the current output position. The rest is size - 1 bytes
    // long, and taking one off for the encoding makes size - 2. The copy starts at offset 1
    // because one byte has been written.
    number((source.size() - 2) << 2);  // source read of the rest
    put_crc(source);
    put_crc(target);
    // This must come last: the patch checksum covers all bytes before it, the two other checksums
    // included. put_crc computes it before it appends, so the result does not cover itself.
    put_crc(patch);
    return as_text(patch);
}

// Runs the loading pipeline with a real context, guest memory and the test game, each test with a
// folder of its own. The members are public because the failure cases are functions that receive a
// ModLoading reference from outside the class.
class ModLoading : public ::testing::Test {
public:
    // Prepares what all tests share: guest memory, the hook return functions, the project version
    // and the compiled mods. Each early return leaves a failure text behind for SetUp to act on.
    static void SetUpTestSuite() {
        toolchain = new Toolchain;
        // Reserves 4 GiB of address space, and the protect call below opens guest_memory_size
        // bytes of it for reading and writing. The pages outside stay closed.
        toolchain->rdram = static_cast<uint8_t*>(platform::reserve_address_space(std::size_t{1} << 32));
        if (toolchain->rdram == nullptr ||
            !platform::protect(toolchain->rdram, guest_memory_size, platform::Protection::ReadWrite)) {
            toolchain->failure = "guest memory reservation failed";
            return;
        }
        // mod_a and mod_d import zirerahook_get_return_s32 from '*', so it must be registered
        // before either is loaded.
        register_hook_return_api();
        // The version that a mod's minimum_zirera_version is compared with: the failure case
        // asking for 99.1.2 depends on this being lower.
        zirera::get_project_version() = zirera::Version{1, 0, 0, {}};
        if (tool_path(MIPS_GCC).empty() || tool_path(PYTHON3).empty()) {
            // SetUp compares with this exact text to skip instead of fail, so the two must be
            // changed together.
            toolchain->failure = "MIPS toolchain or python3 missing";
            return;
        }
        // mod_a replaces base_mul, at 0x80001010 in the section with ROM address 0x1000, and hooks
        // base_add, at 0x80001000, both on entry and on return.
        build_mod("mod_a", "--event a_event --import zirerahook_get_return_s32='*' "
                           "--replace my_mul=0x1000:0x80001010 --hook a_before_add=0x1000:0x80001000 "
                           "--hook a_after_add=0x1000:0x80001000:return");
        // The part after = names where an import comes from: another mod, or '.' for the mod's own
        // native library. opt_mod is not installed by the tests, so its import and its event
        // callback exercise an optional dependency that is not met.
        build_mod("mod_b", "--import a_value=mod_a --import native_double=. --import maybe_missing=opt_mod "
                           "--hook b_before_add=0x1000:0x80001000 --hook b_after_add=0x1000:0x80001000:return "
                           "--callback b_on_a_event=mod_a:a_event --callback b_after_add=opt_mod:opt_event");
        // mod_d hooks base_call, which itself calls base_add; this covers a hooked function that
        // has calls inside.
        build_mod("mod_d", "--import zirerahook_get_return_s32='*' --hook d_before_call=0x1000:0x80001040 "
                           "--hook d_after_call=0x1000:0x80001040:return");
    }
    static void TearDownTestSuite() {
        // The reservation may have failed in SetUpTestSuite, in which case there is nothing to
        // release.
        if (toolchain->rdram != nullptr) platform::release_address_space(toolchain->rdram, std::size_t{1} << 32);
        delete toolchain;
        toolchain = nullptr;
    }

    // Puts guest memory, the ROM and the game back to a known state, since patches, logs and
    // registrations from an earlier test live outside the context. The first bytes of the base
    // functions are taken before the context can load anything, as they are the reference for the
    // untouched state.
    void SetUp() override {
        if (toolchain->failure == "MIPS toolchain or python3 missing") GTEST_SKIP() << toolchain->failure;
        ASSERT_TRUE(toolchain->failure.empty()) << toolchain->failure;
        rdram = toolchain->rdram;
        register_test_game();
        // Tests with a ROM patch change the ROM buffer, so it is set anew each time.
        zirera::set_rom_contents(test_game_rom());
        // 0x100 bytes hold the count and 63 entries, more than the 32 entries guest_log reads.
        std::memset(rdram + (log_address - guest_memory_start), 0, 0x100);
        for (zirera_func_t* host : {base_add_host(), base_mul_host(), base_sub_host(), base_call_host()}) {
            std::array<uint8_t, 16> bytes;
            // Sixteen bytes from the start of each translated function, where a redirection would
            // overwrite the code. expect_nothing_installed compares with these in the same order
            // of functions.
            std::memcpy(bytes.data(), reinterpret_cast<const void*>(host), 16);
            original_code.push_back(bytes);
        }
        reset_context();
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when there is no context. Unloading
        // comes before destruction so that base functions are put back.
        if (context) context->unload_mods();
        context.reset();
    }

    // Gives a test, or one round of the failure table, an empty mods folder and a new context. The
    // old context is unloaded while its folder is still there, since the scratch folder is
    // replaced afterwards.
    void reset_context() {
        if (context) context->unload_mods();
        context = std::make_unique<ModContext>(std::chrono::milliseconds(1));
        context->register_game("test_game");
        scratch = std::make_unique<mods_test::ScratchFolder>();
        fs::create_directories(*scratch / "mods");
        context->set_mods_config_path(*scratch / "mods.json");
        context->set_mod_config_directory(*scratch / "mod_config");
    }

    fs::path mods_folder() const { return *scratch / "mods"; }

    // A folder mod with its manifest and files.
    void add_mod(const std::string& folder, const std::string& id, const std::string& extra,
                 const std::map<std::string, std::string>& files = {}) {
        // Folder name and id are separate because the folder name can carry meaning, as with
        // mod_c.offline.nzm, which holds the mod mod_c.
        mods_test::write_file(mods_folder() / folder / "mod.json", mods_test::manifest_json(id, extra, "test_game"));
        for (const auto& [name, contents] : files) mods_test::write_file(mods_folder() / folder / name, contents);
    }
    void add_code_mod(const std::string& id, const std::string& extra) {
        // at() throws if the mod was not built, so a wrong name stops the test instead of adding
        // an empty mod.
        const BuiltMod& built = toolchain->mods.at(id);
        add_mod(id, id, extra, {{"mod_syms.bin", built.syms}, {"mod_binary.bin", built.binary}});
    }
    void add_mod_a() { add_code_mod("mod_a", ""); }
    // Takes the library's built name, and copies it under the fixed name native_exports. That way
    // a test can swap in the v2 or unversioned build while the manifest stays the same.
    void add_mod_b(const std::string& library = "native_exports") {
        add_code_mod("mod_b", R"("dependencies": ["mod_a:1.0.0"], "optional_dependencies": ["opt_mod"],)"
                              R"( "native_libraries": {"native_exports": ["native_double"]})");
        copy_library(library, "native_exports");
    }
    // The offline-translated mod "mod_c": replaces base_sub, its function 1 calls mod_a's a_value
    // and its function 2 calls base_mul. Only the call to base_mul is a reference call.
    void add_mod_c(const std::string& folder = "mod_c.offline.nzm", uint32_t replaced = base_sub_vram) {
        // Three functions at offsets 0, 8 and 16. The code image holds plain returns; what they do
        // when called comes from the library copied at the end.
        SymbolFileSpec spec = return_only_symbols(3);
        // Names are given as start and length in this run-together string: c_triple is 0 and 8,
        // mod_a is 8 and 5, a_value is 13 and 7. Changing a name shifts the starts of those after
        // it.
        spec.strings = "c_triplemod_aa_value";
        spec.exports.push_back({0, 0, 8});
        spec.dependencies.push_back({0, 8, 5});
        // Name start, name length and the index of the dependency that supplies it, here mod_a.
        spec.imports.push_back({13, 7, 0});
        spec.replacements.push_back({0, section_rom, replaced, 0});
        // Offset 8 is function 1, type 4 is the 26-bit jump target, and section 0xFFFFFFFE means
        // that the target is an import, here import 0.
        spec.sections[0].relocs.push_back({8, 4, 0, 0xFFFFFFFE});
        // Offset 16 is function 2. The target is given as the offset of base_mul in its section
        // and the ROM address of that section, so the call is resolved against the base game.
        spec.sections[0].relocs.push_back({16, 4, base_mul_vram - section_ram, section_rom});
        add_mod(folder, "mod_c", R"("dependencies": ["mod_a"])",
                {{"mod_syms.bin", as_text(spec.build())}, {"mod_binary.bin", return_only_code(3)}});
        // The library's name is fixed, so it belongs to a folder called mod_c.offline.nzm.
        copy_library("offline_mod", "mod_c.offline");
    }
    void copy_library(const std::string& built, const std::string& name) {
        const std::string extension = platform::native_library_extension();
        // Overwriting allows a case to call a helper first and then exchange the library it
        // placed.
        fs::copy_file(fs::path(NATIVE_LIBRARIES) / (built + extension), mods_folder() / (name + extension),
                      fs::copy_options::overwrite_existing);
    }

    // Scans, enables `enabled` in `order` and loads; the error lines as the runtime shows them.
    std::string load(const std::vector<std::string>& enabled, std::vector<std::string> order = {},
                     const std::string& mod_game_id = "test_game") {
        context->scan_mod_folder(mods_folder());
        // Without an order of their own, the mods keep the order in which they are enabled.
        if (order.empty()) order = enabled;
        nlohmann::json document{{"enabled_mods", enabled}, {"mod_order", order}};
        // The configuration goes through the file, as it would for a user, so it must be on disk
        // before load_mods_config reads it.
        mods_test::write_file(*scratch / "mods.json", document.dump());
        context->load_mods_config();
        zirera::GameEntry game;
        game.game_id = "test";
        game.mod_game_id = mod_game_id;
        // A game that selects a ROM transform but has none gives no code image: no hooks.
        game.uses_rom_transform = without_code_image;
        // A value that no test expects: a test that wants 0 passes only if load_mods really writes
        // the result.
        ram_used = 0xDEAD;
        std::vector<ModLoadErrorDetails> errors =
            context->load_mods(game, "", rdram, static_cast<int32_t>(load_address), ram_used);
        std::string text;
        for (const ModLoadErrorDetails& error : errors) {
            std::optional<ModDetails> details = context->get_mod_details(error.mod_id);
            // The display name is used when the context knows the mod, otherwise the id as it
            // stands. An error with an empty id therefore gives a line that starts with ": ", as
            // the hook failures do, and an error about the game itself starts with the game's id.
            text += (details ? details->display_name : error.mod_id) + ": " + load_error_to_string(error.error);
            if (!error.error_param.empty()) text += " (" + error.error_param + ")";
            text += "\n";
        }
        return text;
    }

    // Calls translated code as the game would: the arguments go into r4 and r5, the stack pointer
    // into r29, and the result comes back in r2. The context starts zeroed, so a function that
    // sets no result returns 0.
    int32_t call(zirera_func_t* func, int32_t a, int32_t b = 0) {
        zirera_context ctx{};
        // Translated code reaches odd floating-point registers through this pointer, which must
        // fit the context's mode; a zeroed context has the mode bit clear.
        ctx.f_odd = zirera::odd_float_pointer(&ctx, false);
        ctx.r4 = static_cast<uint64_t>(int64_t{a});
        ctx.r5 = static_cast<uint64_t>(int64_t{b});
        // Going through int32_t sign-extends the address to 0xFFFFFFFF80200000, the form a 32-bit
        // address has in a 64-bit MIPS register.
        ctx.r29 = static_cast<uint64_t>(int64_t(int32_t(stack_top)));
        func(rdram, &ctx);
        return static_cast<int32_t>(ctx.r2);
    }
    // Looks the function up by guest address, while call() with a host pointer enters the
    // translated function directly. Tests use both, since a replacement must hold either way.
    int32_t call_guest(uint32_t vram, int32_t a, int32_t b = 0) { return call(get_function(vram), a, b); }
    int32_t call_export(const std::string& mod_id, const std::string& name, int32_t a) {
        GenericFunction func;
        // Searches the loaded records by mod id and asks the mod for the name. The export has to
        // be a translated function, because std::get throws for another alternative of the
        // variant.
        for (const ModHandle& mod : context->records()) {
            if (mod.manifest.mod_id == mod_id && mod.get_export_function(name, func)) {
                return call(std::get<zirera_func_t*>(func), a);
            }
        }
        ADD_FAILURE() << mod_id << " exports no " << name;
        return 0;
    }
    std::vector<int32_t> guest_log() {
        auto word = [&](uint32_t address) {
            int32_t value;
            std::memcpy(&value, rdram + (address - guest_memory_start), 4);
            return value;
        };
        std::vector<int32_t> values;
        // Entries start one word after the count. The limit of 32 keeps a damaged count from
        // walking through guest memory.
        for (int32_t i = 0; i < word(log_address) && i < 32; i++) values.push_back(word(log_address + 4 + 4 * i));
        return values;
    }

    // Nothing of a load remains: base code, ROM, tables and state as before it.
    void expect_nothing_installed() {
        EXPECT_TRUE(context->patched_functions.empty());
        EXPECT_TRUE(context->loaded_mods_by_id.empty());
        EXPECT_TRUE(context->hook_slot_indices.empty());
        EXPECT_TRUE(context->shim_functions.empty());
        // SIZE_MAX is the value for "no game loaded".
        EXPECT_EQ(context->loaded_game_index, SIZE_MAX);
        EXPECT_TRUE(hook_slots.empty());
        EXPECT_TRUE(event_callbacks.empty());
        const std::vector<zirera_func_t*> hosts = {base_add_host(), base_mul_host(), base_sub_host(), base_call_host()};
        for (std::size_t i = 0; i < hosts.size(); i++) {
            EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(hosts[i]), original_code[i].data(), 16), 0)
                << "base function " << i << " was left patched";
        }
        const std::vector<uint8_t> rom = test_game_rom();
        // The form of std::equal with four iterators also compares the lengths, so a ROM that a
        // patch made longer or shorter is noticed.
        EXPECT_TRUE(std::equal(rom.begin(), rom.end(), zirera::get_rom().begin(), zirera::get_rom().end()));
        // These calls also run through any hook left behind, which would write to the log that is
        // checked afterwards.
        EXPECT_EQ(call_guest(base_add_vram, 2, 3), 5);
        EXPECT_EQ(call_guest(base_mul_vram, 6, 7), 42);
        EXPECT_EQ(call_guest(base_sub_vram, 4, 1), 3);
        EXPECT_EQ(call_guest(base_call_vram, 2, 3), 6);
        EXPECT_TRUE(guest_log().empty());
    }

    uint8_t* rdram = nullptr;
    std::unique_ptr<ModContext> context;
    std::unique_ptr<mods_test::ScratchFolder> scratch;
    std::vector<std::array<uint8_t, 16>> original_code;
    uint32_t ram_used = 0;
    bool without_code_image = false;
};

TEST_F(ModLoading, EnabledModsReplaceHookListenAndShareExports) {
    add_mod_a();
    add_mod_b();
    add_mod_c();
    ::testing::internal::CaptureStdout();
    // mod_b names opt_mod as an optional dependency that is not installed, and an empty error text
    // shows that the load accepts this.
    const std::string errors = load({"mod_a", "mod_b", "mod_c"});
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(errors, "");
    // Every native library is logged with its path in the mods folder.
    const std::string extension = platform::native_library_extension();
    for (const char* library : {"native_exports", "mod_c.offline"}) {
        EXPECT_NE(output.find("Loading mod library " + (mods_folder() / (library + extension)).string() + "\n"),
                  std::string::npos)
            << output;
    }
    EXPECT_GT(ram_used, 0u);
    EXPECT_EQ(context->loaded_game_index, 0u);

    // Replacement: through the function map and through the translated function itself.
    EXPECT_EQ(call_guest(base_mul_vram, 6, 7), 1042);
    EXPECT_EQ(call(base_mul_host(), 6, 7), 1042);
    // Hooks: entry hooks in the mods' order, return hooks in the opposite order, and the return
    // hook reads the hooked function's result.
    EXPECT_EQ(call(base_add_host(), 2, 3), 5);
    // mod_a logs 0xA0 and the argument 2, mod_b logs 0xB0; on the way back mod_b logs 0xB1 first,
    // then mod_a 0xA1000 plus the result 5.
    EXPECT_EQ(guest_log(), (std::vector<int32_t>{0xA0, 2, 0xB0, 0xB1, 0xA1005}));
    // An event of mod_a reaches mod_b's callback with the trigger's argument.
    std::memset(rdram + (log_address - guest_memory_start), 0, 4);
    call_export("mod_a", "a_fire", 9);
    // The value is 0xBE000 plus the argument 9.
    EXPECT_EQ(guest_log(), (std::vector<int32_t>{0xBE009}));
    // Exports between mods and from a mod's native library.
    EXPECT_EQ(call_export("mod_b", "b_call", 5), 15 + 10);
    // The offline-translated mod's library replaces base_sub and calls into mod_a.
    EXPECT_EQ(call_guest(base_sub_vram, 4, 1), 19);
    const ModHandle* mod_c = nullptr;
    for (const ModHandle& mod : context->records()) {
        if (mod.manifest.mod_id == "mod_c") mod_c = &mod;
    }
    ASSERT_NE(mod_c, nullptr);
    // Function 1 of mod_c lies 8 bytes into its section, wherever the section was placed. For 2,
    // a_value gives 6 and the library adds 5.
    EXPECT_EQ(call_guest(mod_c->section_load_addresses[0] + 8, 2), 3 * 2 + 5);
    // The reference call reaches base_mul, which mod_a replaces.
    EXPECT_EQ(call_guest(mod_c->section_load_addresses[0] + 16, 6, 7), 1042);
}

TEST_F(ModLoading, ModsSectionsFollowEachOtherFromTheLoadAddress) {
    SymbolFileSpec first = return_only_symbols(1), second = return_only_symbols(1);
    first.sections[0].size = 0x100;
    first.sections[0].bss = 0x20;
    add_mod("one", "one", "", {{"mod_syms.bin", as_text(first.build())}, {"mod_binary.bin", std::string(0x100, '\0')}});
    add_mod("two", "two", "", {{"mod_syms.bin", as_text(second.build())}, {"mod_binary.bin", return_only_code(1)}});
    ASSERT_EQ(load({"one", "two"}), "");
    EXPECT_EQ(context->records()[0].section_load_addresses, std::vector<uint32_t>{load_address});
    // 0x120 rounded to 16, then 1024 spare bytes.
    EXPECT_EQ(context->records()[1].section_load_addresses, std::vector<uint32_t>{load_address + 0x520});
    // The first mod takes 0x520 bytes as worked out above. The second has 8 bytes of code, rounded
    // to 0x10, plus the 0x400 spare bytes.
    EXPECT_EQ(ram_used, 0x520u + 0x410u);
}

TEST_F(ModLoading, HooksFollowTheUsersModOrder) {
    add_mod_a();
    add_mod_b();
    // The mods are enabled as a, b but ordered b, a. So mod_b's entry hook comes first and its
    // return hook last, although mod_b depends on mod_a.
    ASSERT_EQ(load({"mod_a", "mod_b"}, {"mod_b", "mod_a"}), "");
    EXPECT_EQ(call_guest(base_add_vram, 2, 3), 5);
    EXPECT_EQ(guest_log(), (std::vector<int32_t>{0xB0, 0xA0, 2, 0xA1005, 0xB1}));
}

TEST_F(ModLoading, HooksOfSeveralModsOnOneFunctionShareItsTwoSlots) {
    add_mod_a();
    add_mod_b();
    ASSERT_EQ(load({"mod_a", "mod_b"}), "");
    // One slot is for the entry of base_add and one for its return. Each holds an entry from mod_a
    // and one from mod_b, so a further mod hooking the same points would lengthen the lists and
    // add no slot.
    EXPECT_EQ(context->hook_slot_indices.size(), 2u);
    ASSERT_EQ(hook_slots.size(), 2u);
    for (const HookSlot& slot : hook_slots) EXPECT_EQ(slot.entries.size(), 2u);
    // base_add is regenerated once, with both hook points.
    EXPECT_EQ(context->redirected_functions.size(), 1u);
    EXPECT_EQ(context->redirected_functions.count(reinterpret_cast<uintptr_t>(base_add_host())), 1u);
}

// A hooked function runs from a regenerated copy, so calls inside it must still find their
// targets. base_call gives 6 as before, and the return hook logs 0xD1000 plus that 6.
TEST_F(ModLoading, HookedFunctionReachesTheFunctionsItCallsThroughTheLookup) {
    add_code_mod("mod_d", "");
    ASSERT_EQ(load({"mod_d"}), "");
    EXPECT_EQ(call(base_call_host(), 2, 3), 6);
    EXPECT_EQ(guest_log(), (std::vector<int32_t>{0xD2, 0xD1006}));
    // The function it calls is not hooked and runs as before.
    std::memset(rdram + (log_address - guest_memory_start), 0, 4);
    EXPECT_EQ(call_guest(base_add_vram, 2, 3), 5);
    EXPECT_TRUE(guest_log().empty());
}

TEST_F(ModLoading, FixedAddressSectionIsNeitherCopiedNorCounted) {
    // Section 0 is linked at 0x82000000 and holds a function and two data words: one pointing
    // into the fixed section 1, one into section 0 itself.
    SymbolFileSpec spec;
    // A relocation is offset, type, target offset and target section. Type 2 is a full 32-bit
    // word, and the top bit of the section number marks one of the mod's own sections: 0x80000001
    // is section 1 and 0x80000000 section 0.
    spec.sections.push_back({0, 0, 0x82000000, 16, 0, {{0, 8}}, {{8, 2, 0, 0x80000001}, {12, 2, 4, 0x80000000}}});
    spec.sections.push_back({3, 16, 0x80180000, 8, 0, {{0, 8}}, {}});  // fixed, globally loaded
    std::string binary = return_only_code(1);
    // The two data words as linked: the start of section 1, and offset 4 in section 0. They take
    // up bytes 8 to 15 of the first section, after the 8 bytes of code.
    for (uint32_t word : {0x80180000u, 0x82000004u}) {
        // Guest code and data are big-endian in the binary, so the highest byte goes first.
        for (int b = 0; b < 4; b++) binary.push_back(static_cast<char>(word >> (24 - 8 * b)));
    }
    binary += return_only_code(1);
    const uint32_t marker = 0x5EED5EED;
    // Written where the fixed section is linked. If the loader copied that section, its code would
    // replace the marker.
    std::memcpy(rdram + (0x80180000 - guest_memory_start), &marker, 4);
    add_mod("m", "m", "", {{"mod_syms.bin", as_text(spec.build())}, {"mod_binary.bin", binary}});
    ASSERT_EQ(load({"m"}), "");
    EXPECT_EQ(context->records()[0].section_load_addresses, (std::vector<uint32_t>{load_address, 0x80180000}));
    // Just section 0 counts: 16 bytes and 0x400 spare bytes.
    EXPECT_EQ(ram_used, 0x410u);
    auto word = [&](uint32_t address) {
        uint32_t value;
        std::memcpy(&value, rdram + (address - guest_memory_start), 4);
        return value;
    };
    EXPECT_EQ(word(0x80180000), marker);
    // The pointer into the fixed section keeps its value, while the one below follows section 0
    // from 0x82000000 to the load address, so 0x82000004 becomes 0x81000004.
    EXPECT_EQ(word(load_address + 8), 0x80180000u);
    EXPECT_EQ(word(load_address + 12), load_address + 4);
}

TEST_F(ModLoading, FirstOfTwoExportsWithOneNameKeepsIt) {
    SymbolFileSpec spec = return_only_symbols(2);
    spec.strings = "f";
    // Both exports use the one-letter name at start 0, the first for function 0 and the second for
    // function 1. The map must keep function 0.
    spec.exports.push_back({0, 0, 1});
    spec.exports.push_back({1, 0, 1});
    add_mod("m", "m", "", {{"mod_syms.bin", as_text(spec.build())}, {"mod_binary.bin", return_only_code(2)}});
    ASSERT_EQ(load({"m"}), "");
    EXPECT_EQ(context->records()[0].exports_by_name, (std::unordered_map<std::string, std::size_t>{{"f", 0}}));
}

TEST_F(ModLoading, OfflineSuffixInCapitalsIsTranslatedAtLoadTime) {
    SymbolFileSpec spec = return_only_symbols(1);
    spec.replacements.push_back({0, section_rom, base_sub_vram, 0});
    // There is no library beside the mod, so a loader that took this suffix for the offline one
    // would fail. The suffix is matched with its case, and the mod is recompiled from its binary.
    add_mod("m.OFFLINE.NZM", "m", "", {{"mod_syms.bin", as_text(spec.build())}, {"mod_binary.bin", return_only_code(1)}});
    ::testing::internal::CaptureStdout();
    const std::string errors = load({"m"});
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(errors, "");
    EXPECT_EQ(output.find("Loading mod library"), std::string::npos) << output;
    // The translated replacement only returns: v0 keeps its value.
    EXPECT_EQ(call_guest(base_sub_vram, 4, 1), 0);
}

TEST_F(ModLoading, UnloadingPutsEveryBaseFunctionBack) {
    add_mod_a();
    add_mod_b();
    ASSERT_EQ(load({"mod_a", "mod_b"}), "");
    // Makes sure that base_mul was really redirected; otherwise the checks after unloading would
    // prove nothing.
    ASSERT_EQ(call(base_mul_host(), 6, 7), 1042);
    context->unload_mods();
    expect_nothing_installed();
}

TEST_F(ModLoading, ModCodeFindsItsOwnDataWhereItsSectionsArePlaced) {
    add_mod_a();
    ASSERT_EQ(load({"mod_a"}), "");
    // A counter in the mod's zero-filled section, and a jump table in its read-only one.
    EXPECT_EQ(call_export("mod_a", "a_pick", 0), 101);
    EXPECT_EQ(call_export("mod_a", "a_pick", 3), 402);
    EXPECT_EQ(call_export("mod_a", "a_pick", 9), -3);
    EXPECT_EQ(call_export("mod_a", "a_pick", 5), 604);
}

TEST_F(ModLoading, SecondLoadIsRefusedBeforeAnythingIsReset) {
    add_mod_a();
    ASSERT_EQ(load({"mod_a"}), "");
    ::testing::internal::CaptureStdout();
    // The error is filed under the game id, which is no mod, so the line starts with test_game.
    // The checks below show that the refusal leaves the first load running: its replacement, its
    // two hook slots and its game index.
    EXPECT_EQ(load({"mod_a"}), "test_game: Failed to load mod code (Mods already loaded!)\n");
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Mods already loaded!\n"), std::string::npos);
    EXPECT_EQ(call_guest(base_mul_vram, 6, 7), 1042);
    EXPECT_EQ(hook_slots.size(), 2u);
    EXPECT_EQ(context->loaded_game_index, 0u);
}

TEST_F(ModLoading, SkippedModsAreNotLoaded) {
    // add_mod writes a manifest for test_game, and the next line replaces it with one for another
    // game.
    add_mod("other_game", "other_game", "", {});
    mods_test::write_file(mods_folder() / "other_game" / "mod.json", mods_test::manifest_json("other_game", "", "elsewhere"));
    // This mod is named in the enabled list and still not loaded, because it declares itself a
    // game mode.
    add_mod("mode", "mode", R"("custom_gamemode": true)");
    add_mod("disabled", "disabled", R"("enabled_by_default": false)");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load({"mode"}), "");
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("Loading mod "), std::string::npos) << output;
    // load() had set a marker value, so 0 was written by the load. The game index shows that a
    // load without mods still counts as a success.
    EXPECT_EQ(ram_used, 0u);
    EXPECT_EQ(context->loaded_game_index, 0u);
}

TEST_F(ModLoading, CallingAnImportOfAnUnmetOptionalDependencyEndsTheProgram) {
    // In this style the child process runs the test again from its start instead of going on from
    // a fork, so the mods are loaded anew in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    add_mod_a();
    add_mod_b();
    ASSERT_EQ(load({"mod_a", "mod_b"}), "");
    // The load itself succeeds; it is the call of the import that ends the program, with the names
    // of the importing mod, the function and the dependency.
    EXPECT_EXIT(call_export("mod_b", "b_call_missing", 1), ::testing::ExitedWithCode(1),
                "Fatal error in mod \"Mod mod_b\": Called function \"maybe_missing\" in unmet optional dependency "
                "\"opt_mod\"\\.");
}

TEST_F(ModLoading, OneModsRomPatchIsApplied) {
    add_mod("p", "p", "", {{"patch.bps", first_byte_patch()}});
    ASSERT_EQ(load({"p"}), "");
    ASSERT_FALSE(zirera::get_rom().empty());
    EXPECT_EQ(zirera::get_rom()[0], 0xAB);
    // The neighbouring byte shows that the rest of the ROM was copied from the source and not
    // shifted by the one replaced byte.
    EXPECT_EQ(zirera::get_rom()[1], test_game_rom()[1]);
}

TEST_F(ModLoading, HookOnAReplacedFunctionIsCarriedByTheReplacement) {
    add_mod_a();
    SymbolFileSpec spec = return_only_symbols(1);
    // An entry hook on base_mul, which mod_a replaces; the hooking mod is a separate one.
    spec.hooks.push_back({0, section_rom, base_mul_vram, 0});
    add_mod("h", "h", "", {{"mod_syms.bin", as_text(spec.build())}, {"mod_binary.bin", return_only_code(1)}});
    ASSERT_EQ(load({"mod_a", "h"}), "");
    const std::size_t slot = context->hook_slot_indices.at({section_rom, base_mul_vram, false});
    // The slot must count as used although base_mul has no regenerated copy, since the
    // replacement's code has to run the hook. The function appears among the replaced ones and not
    // among the redirected ones.
    EXPECT_TRUE(context->used_hook_slots[slot]);
    EXPECT_EQ(context->redirected_functions.count(reinterpret_cast<uintptr_t>(base_mul_host())), 0u);
    EXPECT_EQ(hook_slots[slot].entries.size(), 1u);
    EXPECT_EQ(call_guest(base_mul_vram, 6, 7), 1042);
}

TEST_F(ModLoading, ModIndexExportsReceiveTheImportingModsIndex) {
    // An extended export gets the index of the calling mod as a third argument, which the plain
    // function type has no place for. Returning 100 plus the index makes the received value
    // visible.
    zirera::register_ext_base_export("index_probe", [](uint8_t*, zirera_context* ctx, std::size_t mod_index) {
        ctx->r2 = 100 + mod_index;
    });
    // probe: calls the import and returns its result.
    const uint32_t words[] = {0x27BDFFE8, 0xAFBF0014, 0x0C000000, 0x00000000,
                              0x8FBF0014, 0x03E00008, 0x27BD0018, 0x00000000};
    std::string code;
    for (uint32_t word : words) {
        // The words are written highest byte first, as guest code is stored. The third word, at
        // offset 8, is a jal without a target, which the relocation below fills in.
        for (int b = 0; b < 4; b++) code.push_back(static_cast<char>(word >> (24 - 8 * b)));
    }
    SymbolFileSpec spec;
    spec.sections.push_back({0, 0, 0x81000000, 32, 0, {{0, 32}}, {{8, 4, 0, 0xFFFFFFFE}}});
    // The dependency name '*' is at 0, index_probe at 1 with length 11, and probe at 12 with
    // length 5.
    spec.strings = "*index_probeprobe";
    spec.dependencies.push_back({0, 0, 1});
    spec.imports.push_back({1, 11, 0});
    spec.exports.push_back({0, 12, 5});
    add_mod("m1", "m1", "", {{"mod_syms.bin", as_text(spec.build())}, {"mod_binary.bin", code}});
    add_mod("m2", "m2", "", {{"mod_syms.bin", as_text(spec.build())}, {"mod_binary.bin", code}});
    ASSERT_EQ(load({"m1", "m2"}), "");
    // One shim per importing mod: both mods use the same import, but each needs its own index
    // bound to it.
    EXPECT_EQ(context->shim_functions.size(), 2u);
    for (std::size_t index = 0; index < 2; index++) {
        // The id is taken from the record at that index, so the test does not depend on the order
        // in which the folders were opened.
        const std::string id = context->records()[index].manifest.mod_id;
        EXPECT_EQ(call_export(id, "probe", 0), int32_t(100 + index)) << id;
    }
}

TEST_F(ModLoading, CodeExportsWinOverNativeExportsOfTheSameName) {
    SymbolFileSpec spec = return_only_symbols(1);
    spec.strings = "native_double";
    // The code exports function 0 under the name that the manifest also lists for the native
    // library, so both sources offer it.
    spec.exports.push_back({0, 0, 13});
    add_mod("m", "m", R"("native_libraries": {"native_exports": ["native_double"]})",
            {{"mod_syms.bin", as_text(spec.build())}, {"mod_binary.bin", return_only_code(1)}});
    copy_library("native_exports", "native_exports");
    ASSERT_EQ(load({"m"}), "");
    const ModHandle& mod = context->records()[0];
    GenericFunction found;
    ASSERT_TRUE(mod.get_export_function("native_double", found));
    EXPECT_EQ(std::get<zirera_func_t*>(found), std::get<zirera_func_t*>(mod.code_handle->get_function_handle(0)));
    // The native function is still recorded under its name; it is just not the one that a search
    // by name returns.
    EXPECT_NE(std::get<zirera_func_t*>(found), mod.native_library_exports.at("native_double"));
}

TEST_F(ModLoading, ApiVersionsOfLibraries) {
    struct Case {
        uint32_t version;
        CodeModLoadError result;
        std::string text;
    };
    // The text is an output parameter written in one case: an unsupported version puts its number
    // there. Version 1 is accepted and 0xFFFFFFFF stands for a library without a version, and both
    // leave "kept" in place.
    for (const Case& c : {Case{1, CodeModLoadError::Good, "kept"}, Case{0xFFFFFFFFu, CodeModLoadError::ApiVersionMissing, "kept"},
                          Case{2, CodeModLoadError::ApiVersionUnsupported, "2"}}) {
        std::string text = "kept";
        EXPECT_EQ(validate_api_version(c.version, text), c.result) << c.version;
        EXPECT_EQ(text, c.text) << c.version;
    }
}

TEST_F(ModLoading, EachLoadFailureReportsItsTextAndInstallsNothing) {
    // Each case prepares the folder through make, enables the listed mods in that order and gives
    // the start of the expected error text. The game id has a default, since one case alone needs
    // another.
    struct Case {
        std::string name;
        std::function<void(ModLoading&)> make;
        std::vector<std::string> enabled;
        std::string expected;
        std::string mod_game_id = "test_game";
    };
    const std::string so = platform::native_library_extension();
    // Starts from a valid symbol file with two functions, 16 bytes in all, and lets the caller
    // spoil one thing. The default binary of code_mod fits this size, so an error comes from the
    // change and not from a mismatch.
    auto symbols_with = [](std::function<void(SymbolFileSpec&)> change) {
        SymbolFileSpec spec = return_only_symbols(2);
        change(spec);
        return as_text(spec.build());
    };
    auto code_mod = [](ModLoading& t, const std::string& id, const std::string& syms, const std::string& extra = "",
                       const std::string& binary = return_only_code(2)) {
        t.add_mod(id, id, extra, {{"mod_syms.bin", syms}, {"mod_binary.bin", binary}});
    };
    const std::vector<Case> cases = {
        {"unregistered game", [](ModLoading& t) { t.add_mod_a(); }, {"mod_a"}, "elsewhere: Invalid game\n", "elsewhere"},
        {"newer runtime needed",
         [](ModLoading& t) { t.add_mod("new", "new", "", {}); mods_test::write_file(t.mods_folder() / "new" / "mod.json",
             R"({"game_id": "test_game", "id": "new", "display_name": "New", "version": "1.0.0", "authors": ["a"],
                 "minimum_zirera_version": "99.1.2"})"); },
         {"new"}, "New: Mod requires a newer version of this project (99.1.2)\n"},
        {"two ROM patches",
         [](ModLoading& t) {
             // Both patches consist of the magic alone and could not be applied. That the error is
             // the conflict shows that it is found before a patch is parsed.
             t.add_mod("p1", "p1", "", {{"patch.bps", "BPS1"}});
             t.add_mod("p2", "p2", "", {{"patch.bps", "BPS1"}});
         },
         {"p1", "p2"}, "Mod p2: ROM patch mod conflict (conflicts with Mod p1)\n"},
        // The applier's reason, or why the patch could not be read.
        {"malformed ROM patch", [](ModLoading& t) { t.add_mod("p1", "p1", "", {{"patch.bps", "BPS1junk"}}); },
         {"p1"}, "Mod p1: Invalid ROM patch (patch.bps: the patch is malformed or truncated)\n"},
        {"ROM patch for a ROM of another size",
         [](ModLoading& t) { t.add_mod("p1", "p1", "", {{"patch.bps", "BPS1\x81\x81\x80" + std::string(12, '\0')}}); },
         {"p1"}, "Mod p1: Invalid ROM patch (patch.bps: the patch is for a ROM of another size)\n"},
        {"damaged ROM patch",
         [](ModLoading& t) {
             std::string patch = first_byte_patch();
             // One changed byte in the middle of an otherwise good patch, to be caught by a
             // checksum.
             patch[patch.size() / 2] ^= 0x5A;
             t.add_mod("p1", "p1", "", {{"patch.bps", patch}});
         },
         {"p1"}, "Mod p1: Invalid ROM patch (patch.bps: a checksum does not match: the patch is damaged or for another ROM)\n"},
        {"unreadable ROM patch",
         [](ModLoading& t) {
             // The source folder is beside the mods folder and not in it, so the scan finds the
             // archive but not the loose files.
             const fs::path source = t.mods_folder().parent_path() / "zip_source";
             mods_test::write_file(source / "patch.bps", first_byte_patch());
             mods_test::write_file(source / "mod.json", mods_test::manifest_json("p1", "", "test_game"));
             const fs::path archive = t.mods_folder() / "p1.nzm";
             // -0 stores the files without compression, so a changed byte damages the contents and
             // nothing else. patch.bps is named first so that first_entry_data finds its bytes.
             ASSERT_TRUE(mods_test::run("cd " + mods_test::quote(source) + " && " + mods_test::tool("MODS_ZIP") +
                                        " -q -0 " + mods_test::quote(archive) + " patch.bps mod.json"));
             std::string bytes = mods_test::read_file(archive);
             // Breaks the archive's CRC for the entry, so the error comes from reading the patch
             // and not from the patch's own checksums.
             bytes[mods_test::first_entry_data(bytes) + 10] ^= 0x5A;
             mods_test::write_file(archive, bytes);
         },
         {"p1"}, "Mod p1: Invalid ROM patch (patch.bps: CRC error)\n"},
        {"missing dependency", [](ModLoading& t) { t.add_mod_b(); }, {"mod_b"}, "Mod mod_b: Missing dependency (mod_a)\n"},
        {"symbols without binary",
         [&](ModLoading& t) { t.add_mod("m", "m", "", {{"mod_syms.bin", symbols_with([](SymbolFileSpec&) {})}}); },
         {"m"}, "Mod m: Failed to load mod code (Mod has a symbol file but no binary file)\n"},
        {"section data outside the binary",
         [&](ModLoading& t) { code_mod(t, "m", symbols_with([](SymbolFileSpec& s) { s.sections[0].size = 0x40; })); },
         {"m"}, "Mod m: Failed to load mod code (Failed to parse mod symbol file)\n"},
        {"section beyond guest memory",
         [&](ModLoading& t) { code_mod(t, "m", symbols_with([](SymbolFileSpec& s) { s.sections[0].bss = 0x20000000; })); },
         {"m"}, "Mod m: Failed to load mod code (Failed to parse mod symbol file)\n"},
        {"relocation outside its section",
         [&](ModLoading& t) {
             // The section is 0x10 bytes long, so this offset is the first one past its end.
             code_mod(t, "m", symbols_with([](SymbolFileSpec& s) { s.sections[0].relocs.push_back({0x10, 2, 0, 0x80000000}); }));
         },
         {"m"}, "Mod m: Failed to load mod code (Failed to parse mod symbol file)\n"},
        {"replacement index outside the functions",
         [&](ModLoading& t) {
             // The mod has functions 0 and 1; index 9 points at neither.
             code_mod(t, "m", symbols_with([](SymbolFileSpec& s) { s.replacements.push_back({9, section_rom, base_add_vram, 0}); }));
         },
         {"m"}, "Mod m: Failed to load mod code (Failed to parse mod symbol file)\n"},
        {"relocation to an import that is not there",
         [&](ModLoading& t) {
             // The relocation asks for import 0 while the mod declares no imports.
             code_mod(t, "m", symbols_with([](SymbolFileSpec& s) { s.sections[0].relocs.push_back({0, 4, 0, 0xFFFFFFFE}); }));
         },
         {"m"}, "Mod m: Failed to load mod code (Failed to parse mod symbol file)\n"},
        {"import not found",
         [&](ModLoading& t) {
             code_mod(t, "m", symbols_with([](SymbolFileSpec& s) {
                 s.strings = "*nothing_here";
                 s.dependencies.push_back({0, 0, 1});
                 s.imports.push_back({1, 12, 0});
             }));
         },
         {"m"}, "Mod m: Failed to load mod code (Imported function not found:*:nothing_here)\n"},
        {"replacement of a function that is not there",
         [&](ModLoading& t) {
             // Four bytes into base_add: an address inside a function is not enough, it must be
             // the start.
             code_mod(t, "m", symbols_with([](SymbolFileSpec& s) { s.replacements.push_back({0, section_rom, base_add_vram + 4, 0}); }));
         },
         {"m"}, "Mod m: Failed to load mod code (Function to be replaced does not exist:section: 0x1000 func: 0x80001004)\n"},
        {"two mods replacing one function",
         [&](ModLoading& t) {
             // Both mods make the same replacement, and which one loads first depends on the order
             // in which the folders were opened. The expected text therefore has placeholders that
             // the loop fills in.
             auto replacing = [&](SymbolFileSpec& s) { s.replacements.push_back({0, section_rom, base_mul_vram, 0}); };
             code_mod(t, "m1", symbols_with(replacing));
             code_mod(t, "m2", symbols_with(replacing));
         },
         // Mods load in the order they were opened: the later one conflicts.
         {"m1", "m2"}, "Mod {second}: Failed to load mod code (Conflicts with other mod:{first})\n"},
        {"hook on an OS routine",
         [&](ModLoading& t) {
             code_mod(t, "m", symbols_with([](SymbolFileSpec& s) { s.hooks.push_back({0, section_rom, os_routine_vram, 0}); }));
         },
         {"m"}, ": Failed to load mod code (Function is not hookable:section: 0x1000 func: 0x80001030)\n"},
        {"hook on a missing function",
         [&](ModLoading& t) {
             // No base function starts at 0x80001008. The last field 1 asks for a return hook,
             // where the other hook cases use 0 for entry.
             code_mod(t, "m", symbols_with([](SymbolFileSpec& s) { s.hooks.push_back({0, section_rom, 0x80001008, 1}); }));
         },
         {"m"}, ": Failed to load mod code (Function to be hooked does not exist:section: 0x1000 func: 0x80001008)\n"},
        {"library name leaving the mods folder",
         [&](ModLoading& t) {
             code_mod(t, "m", symbols_with([](SymbolFileSpec&) {}), R"("native_libraries": {"../native_exports": []})");
             t.copy_library("native_exports", "native_exports");
         },
         {"m"}, "Mod m: Failed to load mod code (Failed to load mod library:../native_exports" + so + ")\n"},
        {"missing library",
         [&](ModLoading& t) { code_mod(t, "m", symbols_with([](SymbolFileSpec&) {}), R"("native_libraries": {"absent": []})"); },
         {"m"}, "Mod m: Failed to load mod code (Failed to load mod library:absent" + so + ")\n"},
        {"library of an unsupported API version",
         [](ModLoading& t) { t.add_mod_a(); t.add_mod_b("native_exports_v2"); }, {"mod_a", "mod_b"},
         "Mod mod_b: Failed to load mod code (Mod DLL has an unsupported API version:native_exports" + so + ":2)\n"},
        {"library without an API version",
         [](ModLoading& t) { t.add_mod_a(); t.add_mod_b("native_exports_unversioned"); }, {"mod_a", "mod_b"},
         "Mod mod_b: Failed to load mod code (Mod DLL does not specify an API version:native_exports" + so + ")\n"},
        {"export the library lacks",
         [&](ModLoading& t) {
             // The library exists and loads, but it has no function of this name.
             code_mod(t, "m", symbols_with([](SymbolFileSpec&) {}), R"("native_libraries": {"native_exports": ["nope"]})");
             t.copy_library("native_exports", "native_exports");
         },
         {"m"}, "Mod m: Failed to load mod code (Failed to find native export:native_exports" + so + ":nope)\n"},
        {"failure after the ROM patch",
         [](ModLoading& t) {
             // The patch belongs to a mod that is in order, and the failure comes from the other
             // one. The ROM must still be the original afterwards, which expect_nothing_installed
             // compares byte for byte.
             t.add_mod("p", "p", "", {{"patch.bps", first_byte_patch()}});
             t.add_mod_b();
         },
         {"p", "mod_b"}, "Mod mod_b: Missing dependency (mod_a)\n"},
        {"hooks without a code image",
         [&](ModLoading& t) {
             // Set here and not before the load, because the loop clears the flag just before it
             // calls make.
             t.without_code_image = true;
             code_mod(t, "m", symbols_with([](SymbolFileSpec& s) { s.hooks.push_back({0, section_rom, base_add_vram, 0}); }));
         },
         {"m"}, "Mod m: Failed to load mod code (Function hooks are currently unavailable in this project)\n"},
        {"call to a base function that is not there",
         [&](ModLoading& t) {
             SymbolFileSpec spec = return_only_symbols(1);
             spec.sections[0].size = 16;
             spec.sections[0].funcs = {{0, 16}};
             // A jump at offset 0 of the mod to offset 8 of the base section, where no function
             // starts. The code is jal, nop, jr ra, nop, and the section and function are widened
             // to 16 bytes to hold it.
             spec.sections[0].relocs.push_back({0, 4, 8, section_rom});
             code_mod(t, "m", as_text(spec.build()), "",
                      std::string("\x0C\x00\x00\x00\x00\x00\x00\x00\x03\xE0\x00\x08\x00\x00\x00\x00", 16));
         },
         {"m"}, "Mod m: Failed to load mod code (Reference symbol does not exist:section: 0 func offset: 0x8)\n"},
        {"code the recompiler refuses",
         [&](ModLoading& t) {
             // Four instructions in one function of 16 bytes. The refused teq is the second, which
             // is why the message gives 0x81000004, the section's link address plus 4.
             SymbolFileSpec spec = return_only_symbols(1);
             spec.sections[0].size = 16;
             spec.sections[0].funcs = {{0, 16}};
             // div a0,a1; teq a1,zero (what gcc adds unless told not to); jr ra; nop
             code_mod(t, "m", as_text(spec.build()), "",
                      std::string("\x00\x85\x00\x1A\x00\xA0\x00\x34\x03\xE0\x00\x08\x00\x00\x00\x00", 16));
         },
         {"m"},
         "Mod m: Failed to load mod code (Failed to recompile mod:an unnamed function at 0x81000004 (teq a1,zero): "
         "trap instructions are not supported (build the mod with -mno-check-zero-division, or gcc puts teq after "
         "every division))\n"},
        {"two libraries exporting one name",
         [&](ModLoading& t) {
             code_mod(t, "m", symbols_with([](SymbolFileSpec&) {}),
                      R"("native_libraries": {"lib_a": ["native_double"], "lib_b": ["native_other", "native_double"]})");
             // The same built library under two names, so that native_double is really found in
             // both and the duplicate name is what fails.
             t.copy_library("native_exports", "lib_a");
             t.copy_library("native_exports", "lib_b");
         },
         {"m"}, "Mod m: Failed to load mod code (Duplicate exports in mod:native_double)\n"},
        {"offline library lacking a function",
         [](ModLoading& t) {
             t.add_mod_a();
             t.add_mod_c();
             // add_mod_c has placed a mod with three functions and its library. The symbols and
             // the binary are then replaced by ones with four functions, while the library stays
             // the same.
             SymbolFileSpec spec = return_only_symbols(4);
             mods_test::write_file(t.mods_folder() / "mod_c.offline.nzm" / "mod_syms.bin", as_text(spec.build()));
             mods_test::write_file(t.mods_folder() / "mod_c.offline.nzm" / "mod_binary.bin", return_only_code(4));
         },
         {"mod_a", "mod_c"}, "Mod mod_c: Failed to load mod code (Failed to load offline mod library:"},
        {"replacement of a hooked function by an offline mod",
         [](ModLoading& t) { t.add_mod_a(); t.add_mod_c("mod_c.offline.nzm", base_add_vram); }, {"mod_a", "mod_c"},
         "Mod mod_c: Failed to load mod code (" + code_load_error_to_string(CodeModLoadError::OfflineModFunctionHooked) +
             ")\n"},
        {"offline mod without its library",
         [](ModLoading& t) { t.add_mod_a(); t.add_mod_c(); fs::remove(t.mods_folder() / ("mod_c.offline" + std::string(platform::native_library_extension()))); },
         {"mod_a", "mod_c"}, "Mod mod_c: Failed to load mod code (Failed to load offline mod library:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before make: the case needs an empty folder to fill and a context that has not
        // loaded anything.
        reset_context();
        without_code_image = false;
        c.make(*this);
        const std::string text = load(c.enabled, {}, c.mod_game_id);
        std::string expected = c.expected;
        // The record opened first decides the names: if it is m1, {second} becomes m2 and {first}
        // becomes m1. The lengths 8 and 7 are those of the placeholders with their braces.
        if (auto at = expected.find("{second}"); at != std::string::npos) {
            const std::string first = context->records()[0].manifest.mod_id;
            expected.replace(at, 8, first == "m1" ? "m2" : "m1");
            expected.replace(expected.find("{first}"), 7, first);
        }
        EXPECT_EQ(text.substr(0, expected.size()), expected);
        // For cases whose name starts with "offline" the text goes on with details that are not
        // fixed here, so just its beginning is compared. The other cases must match in full, so a
        // second error line would fail them. A new case is therefore exact unless its name begins
        // with that word.
        if (c.name.rfind("offline", 0) != 0) {
            EXPECT_EQ(text.size(), expected.size()) << text;
        }
        expect_nothing_installed();
    }
}

} // namespace
} // namespace mod_loading_test
