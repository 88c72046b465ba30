// The mod programming interface over a guest memory of full size and a stand-in runtime.
#include "zirera/mods/api.hpp"

#include <cstdlib>
#include <cstring>
#include <map>

#include "test_support.hpp"
#include "zirera/sections.hpp"

namespace api_test {
using namespace zirera::mods;
using zirera::config::ConfigValue;

namespace {

// Guest addresses become host pointers by subtracting guest_memory_start, so this block of
// addresses begins 0x01000000 bytes into rdram, well above the strings the tests place by hand.
constexpr uint32_t heap_start = 0x81000000;

// Owns the raw allocation and frees it once, so a copy of this struct would free the same memory
// twice. The tests also count on calloc's zeros: a word that still reads 0 was not stored to.
struct GuestMemory {
    uint8_t* rdram = static_cast<uint8_t*>(std::calloc(guest_memory_size, 1));
    ~GuestMemory() { std::free(rdram); }

    // Guest words are kept in host order, so the guest byte at offset n sits at n ^ 3. The
    // exclusive-or is applied to the whole offset, not to i alone, which keeps unaligned starts
    // right: for 0x80100001 the first character goes to offset 0x100001 ^ 3 = 0x100002. Pass
    // terminate = false when the text fills the last bytes of memory, where a zero would land past
    // the allocation.
    void put_string(uint32_t address, const std::string& text, bool terminate = true) {
        for (std::size_t i = 0; i < text.size(); i++) {
            rdram[(address - guest_memory_start + i) ^ 3] = static_cast<uint8_t>(text[i]);
        }
        if (terminate) {
            rdram[(address - guest_memory_start + text.size()) ^ 3] = 0;
        }
    }
    // Reads a whole word with no byte swizzle, because an aligned word already has the host's byte
    // order. The address must be a multiple of four.
    int32_t word(uint32_t address) {
        int32_t value;
        std::memcpy(&value, rdram + (address - guest_memory_start), 4);
        return value;
    }
};

// The host's callbacks capture this fixture and record what the interface asks of them, so a test
// can check calls that must not happen as well as results. SetUp installs a new host before each
// test, and some tests replace it with a smaller one.
struct ModApi : ::testing::Test {
    GuestMemory memory;
    std::map<std::string, ConfigValue> options;
    std::vector<uint32_t> allocations;
    std::vector<uint32_t> frees;
    std::vector<std::pair<std::string, std::string>> save_changes;
    uint32_t next_block = heap_start;
    // Tells a refused id address from an option that is missing: both give zero, but only the
    // second reaches the host.
    int option_reads = 0;
    zirera_context ctx{};

    void SetUp() override {
        ApiHost host;
        // The tests pass 3 as the mod index, so this checks that the index reaches the host
        // unchanged. An unknown id gives an empty ConfigValue, not an error.
        host.get_mod_config_value = [this](std::size_t mod_index, const std::string& id) -> ConfigValue {
            option_reads++;
            EXPECT_EQ(mod_index, 3u);
            auto found = options.find(id);
            return found == options.end() ? ConfigValue() : found->second;
        };
        host.get_mod_version = [](std::size_t) { return zirera::Version{1, 4, 2, "-beta"}; };
        host.get_mod_id = [](std::size_t) { return std::string("example"); };
        host.get_mod_path = [](std::size_t) { return std::filesystem::path("mods/example.nzm"); };
        // The host never answers NotDeclared, so a test that sees that value knows it came from
        // the interface itself.
        host.get_dependency_status = [](std::size_t, const std::string& id) {
            return id == "lib" ? DependencyStatus::WrongVersion : DependencyStatus::NotLoaded;
        };
        host.change_save_file = [this](const std::filesystem::path& subfolder, const std::string& name) {
            save_changes.emplace_back(subfolder.string(), name);
        };
        host.get_save_file_path = [] { return std::filesystem::path("saves/example/extra.bin"); };
        host.get_mods_folder = [] { return std::filesystem::path("mods"); };
        // A heap that only moves forward: the first 16-byte request gets 0x81000000 and the next
        // block starts at 0x81000020. The 16 spare bytes keep neighbours apart, and no address is
        // given out twice. It returns a host pointer, which the interface has to turn back into a
        // guest address.
        host.alloc = [this](uint8_t* rdram, uint32_t size) -> void* {
            allocations.push_back(size);
            uint32_t block = next_block;
            next_block += size + 16;
            return rdram + (block - guest_memory_start);
        };
        // Records the guest address and releases nothing. SetUp leaves is_heap_block unset, so
        // with this host the interface has to tell by itself which blocks are live.
        host.free = [this](uint8_t* rdram, void* block) {
            frees.push_back(uint32_t(static_cast<uint8_t*>(block) - rdram) + guest_memory_start);
        };
        set_api_host(std::move(host));
    }

    // Sign-extends as a 64-bit MIPS register does for a 32-bit value: 0x80100000 becomes
    // 0xFFFFFFFF80100000.
    void set_r4(uint32_t address) { ctx.r4 = uint64_t(int64_t(int32_t(address))); }
    uint32_t r2_address() const { return uint32_t(ctx.r2); }
    // An unreadable address yields "<bad>", so the comparison fails with a message and no
    // exception is thrown.
    std::string string_at_r2() { return read_guest_string_at(memory.rdram, r2_address()).value_or("<bad>"); }
};

TEST_F(ModApi, ConfigurationGettersByKindOfValue) {
    options = {{"choice", uint32_t{2}}, {"number", 2.75},  {"negative", -1.5},
               {"flag", true},          {"text", std::string("hi")}, {"huge", 1e20}};
    struct Case {
        const char* id;
        // Signed, because r2 holds a sign-extended 32-bit result. Doubles are cut toward zero, so
        // 2.75 gives 2 and -1.5 gives -1, and 1e20 is clamped to INT32_MAX.
        int64_t as_u32;
        double as_double;
    };
    for (const Case& c : {Case{"choice", 2, 2.0}, Case{"number", 2, 2.75}, Case{"negative", -1, -1.5},
                          Case{"flag", 1, 1.0}, Case{"text", 0, 0.0}, Case{"missing", 0, 0.0},
                          Case{"huge", INT32_MAX, 1e20}}) {
        SCOPED_TRACE(c.id);
        memory.put_string(0x80100000, c.id);
        set_r4(0x80100000);
        // The 77 set before each getter is no expected result, so a getter that leaves its
        // register alone fails the check.
        ctx.r2 = 77;
        zirera_get_config_u32(memory.rdram, &ctx, 3);
        EXPECT_EQ(int64_t(ctx.r2), c.as_u32);
        ctx.f0.d = 77;
        zirera_get_config_double(memory.rdram, &ctx, 3);
        EXPECT_EQ(ctx.f0.d, c.as_double);
        ctx.r2 = 77;
        zirera_get_config_string(memory.rdram, &ctx, 3);
        if (std::string(c.id) == "text") {
            EXPECT_EQ(string_at_r2(), "hi");
        } else {
            // The string getter does not format other kinds of value: numbers, flags and missing
            // options give a zero address.
            EXPECT_EQ(ctx.r2, 0u);
        }
    }
}

// The block size is the length plus one for the terminator, rounded up to 16: 20 gives 21 and then
// 32, 16 gives 17 and then 32, 15 fits 16 exactly, and an empty string still gets a block of 16.
// The sizes 15 and 16 would catch a forgotten terminator.
TEST_F(ModApi, StringBlocksLeaveRoomForTheTerminator) {
    for (std::size_t length : {std::size_t{20}, std::size_t{16}, std::size_t{15}, std::size_t{0}}) {
        SCOPED_TRACE(length);
        options["text"] = std::string(length, 'x');
        memory.put_string(0x80100001, "text");
        set_r4(0x80100001);
        allocations.clear();
        zirera_get_config_string(memory.rdram, &ctx, 3);
        ASSERT_EQ(allocations.size(), 1u);
        EXPECT_EQ(allocations[0], length >= 16 ? 32u : 16u);
        EXPECT_EQ(string_at_r2(), std::string(length, 'x'));
        // The returned address must be sign-extended too, or guest code that uses the full
        // register would see a different value.
        EXPECT_EQ(int64_t(ctx.r2), int64_t(int32_t(r2_address())));
    }
}

TEST_F(ModApi, OptionIdStopsAtTheFirstZeroAtAnyAlignment) {
    options["ab"] = uint32_t{9};
    // "ab" fills offsets 3 and 4 and ends at 5, across a word boundary, with "cd" right behind it.
    // A reader that works on whole words or misses the zero would look up another id and get 0
    // instead of 9.
    memory.put_string(0x80200003, "ab");
    memory.put_string(0x80200006, "cd");
    set_r4(0x80200003);
    zirera_get_config_u32(memory.rdram, &ctx, 3);
    EXPECT_EQ(ctx.r2, 9u);
}

TEST_F(ModApi, AddressesOutsideGuestMemoryAreNotRead) {
    for (uint32_t address : {0x00000000u, 0x00001000u, 0x7FFFFFFFu, 0xA0000000u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(address);
        set_r4(address);
        ctx.r2 = 77;
        zirera_get_config_u32(memory.rdram, &ctx, 3);
        EXPECT_EQ(ctx.r2, 0u);
        EXPECT_FALSE(read_guest_string_at(memory.rdram, address).has_value());
    }
    // The zeros above must come from the address check, before the host is asked for an option.
    EXPECT_EQ(option_reads, 0);
}

TEST_F(ModApi, StringWithoutTerminatorEndsWithGuestMemory) {
    // The sixteen characters reach the last byte of guest memory, so the reader has to stop at the
    // bound when no zero turns up.
    const uint32_t last = guest_memory_start + guest_memory_size - 16;
    memory.put_string(last, "0123456789abcdef", false);
    EXPECT_EQ(read_guest_string_at(memory.rdram, last), std::string("0123456789abcdef"));
}

TEST_F(ModApi, VersionIsStoredAtThreeWords) {
    // The first two pointers are zero-extended and the third is sign-extended: only the low 32
    // bits of the register may count. The "-beta" suffix has no word to go to.
    ctx.r4 = 0x80300000;
    ctx.r5 = 0x80300004;
    ctx.r6 = uint64_t(int64_t(int32_t(0x80300008)));
    zirera_get_mod_version(memory.rdram, &ctx, 3);
    EXPECT_EQ(memory.word(0x80300000), 1);
    EXPECT_EQ(memory.word(0x80300004), 4);
    EXPECT_EQ(memory.word(0x80300008), 2);
}

// Only the middle pointer is bad, by being null, misaligned or outside guest memory, yet the outer
// words must stay zero. So the three pointers have to be checked before the first store.
TEST_F(ModApi, VersionIsNotStoredThroughBadPointers) {
    for (uint32_t bad : {0u, 0x7FFFFFFCu, 0x80300002u, 0xA0000000u, 0x9FFFFFFEu}) {
        SCOPED_TRACE(bad);
        ctx.r4 = 0x80300010;
        ctx.r5 = bad;
        ctx.r6 = 0x80300018;
        zirera_get_mod_version(memory.rdram, &ctx, 3);
        EXPECT_EQ(memory.word(0x80300010), 0);
        EXPECT_EQ(memory.word(0x80300018), 0);
    }
}

TEST_F(ModApi, SaveFileSwitchesToTheModsNamedFile) {
    memory.put_string(0x80400000, "extra");
    set_r4(0x80400000);
    zirera_change_save_file(memory.rdram, &ctx, 3);
    ASSERT_EQ(save_changes.size(), 1u);
    // The subfolder is the id of the calling mod, which the interface gets from the host; the
    // guest supplies only the file name.
    EXPECT_EQ(save_changes[0], std::make_pair(std::string("example"), std::string("extra")));
}

TEST_F(ModApi, UnsafeSaveFileNamesAreRefused) {
    for (const char* name : {"../other", "..", "a/b", "a\\b", "C:evil", "line\nbreak", "tab\there", "", "x..y"}) {
        SCOPED_TRACE(name);
        memory.put_string(0x80400000, name);
        set_r4(0x80400000);
        zirera_change_save_file(memory.rdram, &ctx, 3);
    }
    // A name that cannot be read is refused like a bad one, with no switch to a default file.
    set_r4(0x10);
    zirera_change_save_file(memory.rdram, &ctx, 3);
    EXPECT_TRUE(save_changes.empty());
    // Single dots and underscores are fine. It is the two dots in a row that rule out "x..y".
    EXPECT_TRUE(is_safe_save_name("slot_2.v1"));
}

TEST_F(ModApi, FreeingAcceptsOnlyTheStartOfALiveBlock) {
    options["text"] = std::string("hello");
    memory.put_string(0x80100000, "text");
    set_r4(0x80100000);
    zirera_get_config_string(memory.rdram, &ctx, 3);
    const uint32_t block = r2_address();

    testing::internal::CaptureStderr();
    // block + 4 lies inside the live block, so a range check alone would let it through. The other
    // addresses were never handed out.
    for (uint32_t address : {block + 4, 0x80000010u, 0x12345678u, 0xA0000000u}) {
        set_r4(address);
        zirera_free_config_string(memory.rdram, &ctx);
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(frees.empty());
    EXPECT_NE(log.find("not a block of the heap"), std::string::npos);

    // Zero is what the string getter returns when there is no string, so a mod may pass it on and
    // nothing is freed.
    set_r4(0);
    zirera_free_config_string(memory.rdram, &ctx);
    EXPECT_TRUE(frees.empty());

    set_r4(block);
    zirera_free_config_string(memory.rdram, &ctx);
    EXPECT_EQ(frees, std::vector<uint32_t>{block});
    testing::internal::CaptureStderr();
    zirera_free_config_string(memory.rdram, &ctx);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(frees.size(), 1u) << "a second free of the same block is refused";
}

TEST_F(ModApi, FreeingAsksTheHeapAboutBlocksItDidNotHandOut) {
    ApiHost host;
    host.free = [this](uint8_t* rdram, void* block) {
        frees.push_back(uint32_t(static_cast<uint8_t*>(block) - rdram) + guest_memory_start);
    };
    // rdram + 0x01000010 is guest address 0x81000010. No getter handed that block out, so only
    // this callback can vouch for it; for 0x81000020 it says no and the free is refused.
    host.is_heap_block = [](uint8_t* rdram, void* block) { return block == rdram + 0x01000010; };
    set_api_host(std::move(host));
    set_r4(0x81000010);
    zirera_free_config_string(memory.rdram, &ctx);
    testing::internal::CaptureStderr();
    set_r4(0x81000020);
    zirera_free_config_string(memory.rdram, &ctx);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(frees, std::vector<uint32_t>{0x81000010});
}

// The host returns relative paths here, and the interface makes them absolute before it copies
// them into guest memory.
TEST_F(ModApi, PathsAreAbsoluteUtf8Copies) {
    zirera_get_save_file_path(memory.rdram, &ctx);
    EXPECT_EQ(string_at_r2(), std::filesystem::absolute("saves/example/extra.bin").string());
    zirera_get_mod_folder_path(memory.rdram, &ctx);
    EXPECT_EQ(string_at_r2(), std::filesystem::absolute("mods").string());
    zirera_get_mod_file_path(memory.rdram, &ctx, 3);
    EXPECT_EQ(string_at_r2(), std::filesystem::absolute("mods/example.nzm").string());
}

TEST_F(ModApi, OutOfHeapGivesZero) {
    ApiHost host;
    // A null block must be caught before it is turned into a guest address, since subtracting
    // rdram from null would give a meaningless number.
    host.alloc = [](uint8_t*, uint32_t) -> void* { return nullptr; };
    host.get_mods_folder = [] { return std::filesystem::path("mods"); };
    set_api_host(std::move(host));
    ctx.r2 = 5;
    zirera_get_mod_folder_path(memory.rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
}

TEST_F(ModApi, DependencyStateOfTheCallingMod) {
    memory.put_string(0x80500000, "lib");
    set_r4(0x80500000);
    zirera_is_dependency_met(memory.rdram, &ctx, 3);
    EXPECT_EQ(ctx.r2, uint64_t(DependencyStatus::WrongVersion));
    // An id that cannot be read gives NotDeclared without the host's answer, which would have been
    // NotLoaded for an unknown id.
    set_r4(0x20);
    zirera_is_dependency_met(memory.rdram, &ctx, 3);
    EXPECT_EQ(ctx.r2, uint64_t(DependencyStatus::NotDeclared));
}

// Functions that take the calling mod's index are found in the extended table and those without it
// in the plain one. Looking up an indexed function in the plain table gives null, so it cannot be
// called with too few arguments.
TEST(ModApiRegistration, ExportsUnderTheirNames) {
    register_mod_api();
    EXPECT_EQ(zirera::get_ext_base_export("zirera_get_config_u32"), &zirera_get_config_u32);
    EXPECT_EQ(zirera::get_ext_base_export("zirera_is_dependency_met"), &zirera_is_dependency_met);
    EXPECT_EQ(zirera::get_base_export("zirera_free_config_string"), &zirera_free_config_string);
    EXPECT_EQ(zirera::get_base_export("zirera_get_mod_folder_path"), &zirera_get_mod_folder_path);
    EXPECT_EQ(zirera::get_base_export("zirera_get_config_u32"), nullptr);
}

} // namespace
} // namespace api_test
