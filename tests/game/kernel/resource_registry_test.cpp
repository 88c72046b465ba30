// The named-resource registry on the fixture: finds across directories, handles, the object-name
// fallbacks, event firing and the float getter.
#include <cstdint>
#include <string>
#include <vector>

#include "brelk/game/function_table.hpp"
#include "game_fixture.hpp"
#include "zirera/sections.hpp"

extern "C" {
// Runs five guest functions over registry tables laid out by hand in guest memory. A table is a
// list of eight-byte entries, one per directory, each holding an address and a record count. A
// find turns a name into a handle with the directory in its top four bits and the record index in
// the low twelve, and the event and float functions split such a handle again. Tests plant tables
// first, then set the directory count that bounds the search, then call through the shared
// context.
zirera_func_t func_80084670, func_8008476C, func_800848B4, func_800849CC, func_80084BA8;
}

namespace brelk::test::resource_registry_test {
namespace {

using namespace brelk::game;

// The tables lie 0x80 bytes apart, room for sixteen eight-byte entries, which matches the four
// directory bits of a handle.
constexpr uint32_t object_names = 0x801391E0, events = 0x80139260, images = 0x801392E0, data = 0x80139360;
constexpr uint32_t directory_count = 0x801393E0, callback_table = 0x801393E4, callback_count = 0x801393E8;
constexpr uint32_t handle_slot = 0x80300000;

class RegistryTest : public GameTest {
protected:
    RegistryTest() {
        register_sections();
        zirera::init_function_map();
        zirera::load_overlays(0x1000, static_cast<int32_t>(0x80001C00u), 0x9A050);
        plant_string(0x800B6710, "defaultobj");
        plant_string(0x800B671C, "fallback");
    }

    // Plants a table of records named in sorted order for directory d; returns its address.
    uint32_t plant_table(uint32_t tables, uint32_t d, uint32_t record_size, const std::vector<std::string>& names) {
        // Tables are handed out 0x1000 bytes apart and not reused within a test, so an address
        // tells which table it came from. A longer list, such as 171 records of 24 bytes, would
        // run into the next one.
        uint32_t base = next_table_;
        next_table_ += 0x1000;
        for (std::size_t i = 0; i < names.size(); ++i) {
            uint32_t record = base + static_cast<uint32_t>(i) * record_size;
            fill_bytes(rdram(), record, 0, record_size);
            plant_string(record, names[i]);
        }
        write_u32(rdram(), tables + 8 * d, base);
        write_u32(rdram(), tables + 8 * d + 4, static_cast<uint32_t>(names.size()));
        return base;
    }
    void set_directories(uint32_t count) { write_u32(rdram(), directory_count, count); }

    uint32_t find(zirera_func_t* finder, const std::string& name) {
        plant_string(0x80310000, name);
        // The slot starts with a value no test expects, so a finder that leaves it unwritten
        // cannot pass for one that stored zero.
        write_u16(rdram(), handle_slot, 0xBEEF);
        set_arg(ctx(), 0, 0x80310000);
        set_arg(ctx(), 1, handle_slot);
        finder(rdram(), ctx());
        return result_u32(ctx());
    }
    uint32_t find_object(uint32_t name_address) {
        set_arg(ctx(), 0, name_address);
        func_800849CC(rdram(), ctx());
        return result_u32(ctx());
    }
    uint32_t find_object(const std::string& name) {
        plant_string(0x80310000, name);
        return find_object(0x80310000);
    }
    uint16_t stored_handle() const { return read_u16(rdram(), handle_slot); }

    uint32_t next_table_ = 0x80200000;
};

struct FinderCase {
    const char* name;
    zirera_func_t* finder;
    uint32_t tables;
    uint32_t record_size;
};

const FinderCase finders[] = {
    {"data records", func_80084670, data, 24},
    {"image records", func_8008476C, images, 32},
};

TEST_F(RegistryTest, RecordFindsWithNoDirectoryFindNothing) {
    for (const auto& f : finders) {
        plant_table(f.tables, 0, f.record_size, {"ice"});
        set_directories(0);
        EXPECT_EQ(find(f.finder, "ice"), 0u) << f.name;
        EXPECT_EQ(stored_handle(), 0u) << f.name;
    }
}

TEST_F(RegistryTest, FirstDirectoryHoldingTheNameWins) {
    for (const auto& f : finders) {
        plant_table(f.tables, 0, f.record_size, {"alpha", "beta"});
        // The name goal is record 2 of directory 1 and also record 0 of directory 3. The lower
        // directory wins, so the address is two records past first and the handle is 1 << 12 | 2 =
        // 0x1002.
        uint32_t first = plant_table(f.tables, 1, f.record_size, {"a", "b", "goal", "net", "puck"});
        plant_table(f.tables, 2, f.record_size, {"zeta"});
        plant_table(f.tables, 3, f.record_size, {"goal"});
        set_directories(4);
        EXPECT_EQ(find(f.finder, "goal"), first + 2 * f.record_size) << f.name;
        EXPECT_EQ(stored_handle(), 0x1002u) << f.name;
        EXPECT_EQ(find(f.finder, "zeta"), read_u32(rdram(), f.tables + 16)) << f.name;
        EXPECT_EQ(stored_handle(), 0x2000u) << f.name;
        EXPECT_EQ(find(f.finder, "goa"), 0u) << f.name;
        EXPECT_EQ(stored_handle(), 0u) << f.name;
    }
}

TEST_F(RegistryTest, HandleDestinationOutsideGuestMemoryIsLeftAlone) {
    for (const auto& f : finders) {
        uint32_t table = plant_table(f.tables, 0, f.record_size, {"ice"});
        set_directories(1);
        plant_string(0x80310000, "ice");
        // A null address, one just below 0x80000000 and one at 0xA0000000 cannot take the handle.
        // The find must still return its record, here record 0 and so the table address.
        for (uint32_t destination : {0u, 0x7FFFFFFEu, 0xA0000000u}) {
            set_arg(ctx(), 0, 0x80310000);
            set_arg(ctx(), 1, destination);
            f.finder(rdram(), ctx());
            EXPECT_EQ(result_u32(ctx()), table) << f.name;
        }
    }
}

TEST_F(RegistryTest, ObjectNamesAreTheSameOnTheirFirstFifteenBytes) {
    plant_table(object_names, 0, 24, {"abcdefghijklmno", "skater"});
    set_directories(1);
    EXPECT_EQ(find_object("abcdefghijklmnoXYZ"), 0x0000u);
    EXPECT_EQ(find_object("skater"), 0x0001u);
}

TEST_F(RegistryTest, EmptyAndUnknownObjectNamesFindTheBuiltInNames) {
    plant_table(object_names, 0, 24, {"rink"});
    plant_table(object_names, 1, 24, {"defaultobj", "fallback", "goalie"});
    set_directories(2);
    EXPECT_EQ(find_object(""), 0x1000u);
    // The unsigned literal picks the overload that takes an address, so this passes a null name
    // pointer and gets defaultobj.
    EXPECT_EQ(find_object(0u), 0x1000u);
    // A name found nowhere is replaced by fallback, record 1 of directory 1, while goalie is found
    // directly as record 2.
    EXPECT_EQ(find_object("nothing"), 0x1001u);
    EXPECT_EQ(find_object("goalie"), 0x1002u);
    // Without the fallback in any directory the answer is the empty handle.
    set_directories(1);
    EXPECT_EQ(find_object("nothing"), 0u);
}

class RegistryEventsTest : public RegistryTest {
protected:
    static constexpr uint32_t table = 0x80320000;
    RegistryEventsTest() {
        plant_table(object_names, 0, 24, {"a"});
        plant_table(object_names, 1, 24, {"door", "lamp"});
        uint32_t lamp = read_u32(rdram(), object_names + 8) + 24;
        // The halfword at 0x14 is the number of events and the one at 0x16 the first of them, so
        // lamp owns event records 1 to 4 of its directory.
        write_u16(rdram(), lamp + 0x14, 4);
        write_u16(rdram(), lamp + 0x16, 1);
        uint32_t records = plant_table(events, 1, 16, {"", "", "", "", "", ""});
        // Records 0 and 5 lie just outside lamp's range and hold valid indices, so reading one
        // record too many at either end would show as an extra call. Index 3 equals the callback
        // count and -1 is stored as 0xFFFF, so both edges of the range check are met.
        const int16_t indices[] = {0, 2, -1, 3, 0, 1};
        for (int j = 0; j < 6; ++j) write_u16(rdram(), records + 16 * j + 6, static_cast<uint16_t>(indices[j]));
        set_directories(2);
        for (uint32_t k = 0; k < 3; ++k) {
            write_u32(rdram(), table + 4 * k, 0x80500000 + 0x100 * k);
            fakes_.fake(0x80500000 + 0x100 * k);
        }
        write_u32(rdram(), callback_count, 3);
    }
    void fire(uint32_t handle, uint32_t object) {
        set_arg(ctx(), 0, handle);
        set_arg(ctx(), 1, object);
        func_800848B4(rdram(), ctx());
    }
};

TEST_F(RegistryEventsTest, EventsRunInRecordOrderSkippingIndicesOutsideTheTable) {
    write_u32(rdram(), callback_table, table);
    fire(0x1001, 7);
    // Events 1..4 hold callback indices 2, -1, 3, 0: the second and third are skipped.
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{0x80500200, 0x80500000}));
    EXPECT_EQ(fakes_.calls()[0].a0, 0x1001u);
    EXPECT_EQ(fakes_.calls()[0].a1, 7u);
}

TEST_F(RegistryEventsTest, NoCallbackTableFiresNothing) {
    write_u32(rdram(), callback_table, 0);
    fire(0x1001, 7);
    EXPECT_TRUE(fakes_.calls().empty());
}

TEST_F(RegistryEventsTest, HandleOutsideTheRegistryFiresNothing) {
    write_u32(rdram(), callback_table, table);
    // Directory 3 is past the two directories set, and index 5 in the next call is past the two
    // records of directory 1.
    fire(0x3001, 7);
    fire(0x1005, 7);
    EXPECT_TRUE(fakes_.calls().empty());
}

TEST_F(RegistryTest, FloatGetterAnswersZeroOutsideTheRegistry) {
    for (uint32_t d = 0; d < 10; ++d) plant_table(object_names, d, 24, {"a", "b"});
    write_f32(rdram(), read_u32(rdram(), object_names + 8 * 9) + 24 + 0x10, 2.5f);
    write_f32(rdram(), read_u32(rdram(), object_names + 8 * 1) + 0x10, 1.5f);
    set_directories(10);
    struct Case {
        uint32_t handle;
        float expected;
    };
    // Handle 0x1002 asks for a third record where there are two, and 0xA000 for directory 10 of
    // directories 0 to 9. For 0xFFFF9001 the upper halfword must be dropped before the directory
    // is taken, or it would fall far outside the count.
    const Case cases[] = {
        {0x1000, 1.5f},
        {0x9001, 2.5f},
        {0xFFFF9001u, 2.5f},  // the same handle kept in a signed halfword
        {0x1002, 0.0f},
        {0xA000, 0.0f},
    };
    for (const auto& c : cases) {
        set_arg(ctx(), 0, c.handle);
        func_80084BA8(rdram(), ctx());
        EXPECT_EQ(float_result(ctx()), c.expected) << std::hex << c.handle;
    }
}

} // namespace
} // namespace brelk::test::resource_registry_test
