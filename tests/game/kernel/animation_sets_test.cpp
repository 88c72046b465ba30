// Animation set directories: the set records, the state tables resolved from the built-in name
// lists, the 32-byte name search and the event bindings.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"

extern "C" {
// Checks how an animation set asset becomes a set record, tables of clip indices per action state
// and entries in the event callback table. The fixture plants an asset and the game's built-in
// name lists at fixed addresses, run calls a routine with its arguments, and the tests read the
// resulting memory back. Names tie the parts together: a state or an event is resolved by looking
// its built-in name up in the asset's tables, so the lists must be planted before the set-up
// routine runs.
zirera_func_t func_8000E1C0, func_8000E240, func_8000E298, func_8000E408, func_8000E6EC;
}

namespace brelk::test::animation_sets_test {
namespace {

using namespace brelk::game;
namespace kernel = brelk::game::kernel;

constexpr uint32_t asset = 0x80300000;
constexpr uint32_t player_set = 0x800C6920, second_set = 0x800C6B70;
// The first two tables hold 136 words, 0x220 bytes each, with no gap: 0x800C64E0 + 0x220 is
// 0x800C6700, and another 0x220 reaches the player record at 0x800C6920. An index of 136 would
// therefore land in the neighbouring data.
constexpr uint32_t first_states = 0x800C64E0, second_states = 0x800C6700, second_set_states = 0x800C6950;
constexpr uint32_t action_list = 0x800B2420, second_list = 0x800B4350;
constexpr uint32_t player_event_names[] = {0x800A9EBC, 0x800A9EC4, 0x800A9ED0, 0x800A9EDC, 0x800A9EE4, 0x800A9EEC,
                                           0x800A9EF4, 0x800A9EFC, 0x800A9F04, 0x800A9F10, 0x800A9F1C};
constexpr uint32_t second_event_name = 0x800A9F24;

uint32_t callback(uint32_t slot) { return kernel::event_callbacks + 4 * slot; }

class AnimationSetsTest : public GameTest {
protected:
    // An animation set asset: its three name tables and the offsets of three further tables.
    void plant_set(const std::vector<std::string>& clips, const std::vector<std::string>& second,
                   const std::vector<std::string>& events, int32_t first_slot) {
        // Table positions are offsets from the asset's start; the set-up stores them in the record
        // as addresses.
        constexpr uint32_t clips_at = 0x100, second_at = 0x1000, events_at = 0x2000;
        plant_word(asset + 0x00, static_cast<uint32_t>(clips.size()));
        plant_word(asset + 0x04, static_cast<uint32_t>(second.size()));
        plant_word(asset + 0x08, static_cast<uint32_t>(events.size()));
        plant_word(asset + 0x0C, static_cast<uint32_t>(first_slot));
        plant_word(asset + 0x10, clips_at);
        plant_word(asset + 0x14, second_at);
        plant_word(asset + 0x18, events_at);
        plant_word(asset + 0x1C, 0x3000);
        plant_word(asset + 0x20, 0x3100);
        plant_word(asset + 0x24, 0x3200);
        plant_names(asset + clips_at, clips);
        plant_names(asset + second_at, second);
        plant_names(asset + events_at, events);
    }
    void plant_names(uint32_t table, const std::vector<std::string>& names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            uint32_t entry = table + 32 * static_cast<uint32_t>(i);
            fill_bytes(rdram(), entry, 0, 32);
            // A name of 32 characters fills its entry and leaves no terminating zero, which the
            // search test relies on.
            for (std::size_t c = 0; c < names[i].size() && c < 32; ++c) plant_byte(entry + static_cast<uint32_t>(c), static_cast<uint8_t>(names[i][c]));
        }
    }
    // The action-state list: {id, first clip name, second clip name}, ended by id 136.
    void plant_action_list(const std::vector<std::tuple<int32_t, std::string, std::string>>& records) {
        // Records are 60 bytes: the id, 28 bytes for the first name from offset 4 and 28 for the
        // second from 0x20. An empty list has its end mark at the very start.
        uint32_t at = action_list;
        for (const auto& [id, first, second] : records) {
            plant_game_value<int32_t>(at, id);
            plant_game_data(at + 4, std::vector<uint8_t>(first.begin(), first.end()));
            plant_game_data(at + 0x20, std::vector<uint8_t>(second.begin(), second.end()));
            at += 60;
        }
        plant_game_value<int32_t>(at, 136);
    }
    void plant_event_names() {
        for (uint32_t i = 0; i < 11; ++i) plant_string(player_event_names[i], "ev" + std::to_string(i));
        plant_string(second_event_name, "spin");
    }
    int32_t run(zirera_func_t* f, std::vector<uint32_t> args) {
        for (std::size_t i = 0; i < args.size(); ++i) set_arg(ctx(), static_cast<int>(i), args[i]);
        f(rdram(), ctx());
        return result_s32(ctx());
    }
    int32_t state(uint32_t table, uint32_t i) const { return read_s32(rdram(), table + 4 * i); }
};

TEST_F(AnimationSetsTest, PlayerSetRecordAndStateTables) {
    plant_set({"glide", "shoot", "fall"}, {"a", "b"}, {}, 0);
    plant_action_list({{0, "shoot", "glide"}, {5, "fall", "missing"}, {7, "missing", ""}, {135, "glide", "fall"}});
    plant_event_names();
    // The filler 0x55 is neither -1 nor a clip index used here, so an entry that the set-up leaves
    // alone can be told apart.
    for (uint32_t i = 0; i < 136; ++i) plant_word(second_states + 4 * i, 0x55);
    run(func_8000E408, {asset});

    const uint32_t expected_record[] = {3, 2, asset + 0x100, asset + 0x1000, asset + 0x3000, asset + 0x3100, asset + 0x3200,
                                        first_states, second_states, asset + 0x100, asset + 0x1000};
    for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(read_u32(rdram(), player_set + 4 * i), expected_record[i]) << i;
    // State 0 names "shoot" first, the clip at index 1, and "glide" second, at index 0. State 1
    // has no record, so its first entry becomes -1.
    EXPECT_EQ(state(first_states, 0), 1);
    EXPECT_EQ(state(second_states, 0), 0);
    EXPECT_EQ(state(first_states, 5), 2);
    EXPECT_EQ(state(second_states, 5), 0x55);  // no second clip: the earlier entry stays
    EXPECT_EQ(state(first_states, 7), -1);
    EXPECT_EQ(state(first_states, 135), 0);
    EXPECT_EQ(state(second_states, 135), 2);
    EXPECT_EQ(state(first_states, 1), -1);
}

TEST_F(AnimationSetsTest, SetWithoutClipsOnlyFillsTheFirstTable) {
    plant_set({}, {}, {}, 0);
    plant_action_list({{3, "glide", "glide"}});
    plant_event_names();
    for (uint32_t i = 0; i < 136; ++i) {
        plant_word(first_states + 4 * i, 7);
        plant_word(second_states + 4 * i, 9);
    }
    run(func_8000E408, {asset});
    // With zero clips no name can resolve, so even the listed state 3 gets -1, while the second
    // table is left untouched.
    for (uint32_t i = 0; i < 136; ++i) {
        EXPECT_EQ(state(first_states, i), -1);
        EXPECT_EQ(state(second_states, i), 9);
    }
}

TEST_F(AnimationSetsTest, NameSearch) {
    const std::string long_name(32, 'x');
    plant_set({"glide"}, {"first", long_name, "Check"}, {}, 0);
    plant_action_list({});
    plant_event_names();
    run(func_8000E408, {asset});
    struct Case {
        std::string name;
        int32_t index;
    };
    // The stored 32-character name matches a longer query because the comparison ends after 32
    // bytes. A difference in case or an empty query finds nothing.
    const Case cases[] = {{"first", 0}, {long_name + "differs after 32", 1}, {"Check", 2}, {"check", -1}, {"", -1}};
    for (const Case& c : cases) {
        plant_string(0x80310000, c.name);
        EXPECT_EQ(run(func_8000E6EC, {0x80310000}), c.index) << c.name;
    }
    // Clearing the count in the player record hides a name that was found at index 0, so the
    // search takes its limit from the record, not from the asset.
    plant_word(player_set + 0x04, 0);
    plant_string(0x80310000, "first");
    EXPECT_EQ(run(func_8000E6EC, {0x80310000}), -1);
}

TEST_F(AnimationSetsTest, EventBindingStaysInsideTheCallbackTable) {
    std::vector<std::string> events;
    for (int i = 0; i < 34; ++i) events.push_back("e" + std::to_string(i));
    struct Case {
        int32_t first_slot;
        std::string event;
        int32_t bound_slot;  // -1: nothing bound
    };
    // The slot is the first slot plus the event's index and must lie in 0 to 31: 2 + 3 binds slot
    // 5, while 30 + 5 = 35 and -1 + 0 are refused. An unknown event also binds nothing.
    const Case cases[] = {{0, "e31", 31}, {0, "e32", -1}, {0, "none", -1}, {2, "e3", 5}, {30, "e5", -1}, {-1, "e0", -1}};
    for (const Case& c : cases) {
        plant_set({}, {}, events, c.first_slot);
        fill_bytes(rdram(), kernel::event_callbacks, 0, 4 * 40);
        plant_string(0x80310000, c.event);
        auto before = snapshot();
        run(func_8000E240, {asset, 0x80310000, 0x80012345});
        if (c.bound_slot < 0) {
            EXPECT_TRUE(written_since(before).empty()) << c.event;
        } else {
            EXPECT_EQ(read_u32(rdram(), callback(static_cast<uint32_t>(c.bound_slot))), 0x80012345u) << c.event;
            EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{callback(static_cast<uint32_t>(c.bound_slot)), 4}}));
        }
    }
    // The last case left -1 as the first slot, yet the lookup returns 7: it gives the index in the
    // asset, not the slot.
    plant_string(0x80310000, "e7");
    EXPECT_EQ(run(func_8000E1C0, {asset, 0x80310000}), 7);
}

TEST_F(AnimationSetsTest, PlayerSetBindsItsElevenEvents) {
    plant_set({}, {}, {"ev10", "ev0", "ev1", "ev2", "ev3", "ev4", "ev5", "ev6", "ev7", "ev8", "ev9"}, 4);
    plant_action_list({});
    plant_event_names();
    run(func_8000E408, {asset});
    // Handlers are listed in slot order, which follows the asset's event order: "ev0" is at index
    // 1, so with first slot 4 its handler goes to slot 5.
    const uint32_t handlers[] = {0x80035D5C, 0x8000E830, 0x8000E824, 0x8000E8D0, 0x8000E8B4, 0x8000E878,
                                 0x8000E83C, 0x8000E8D0, 0x8000E7CC, 0x8000E7B0, 0x800380B0};
    for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(read_u32(rdram(), callback(4 + i)), handlers[i]) << i;
}

TEST_F(AnimationSetsTest, SecondSetWritesEveryEntry) {
    plant_set({"c0", "c1", "c2"}, {}, {"x", "spin"}, 10);
    plant_event_names();
    // A record's position in this list is its state. The filler 0x77 shows that a failed lookup
    // stores -1 here instead of leaving the entry, unlike in the second player table.
    for (uint32_t i = 0; i < 34; ++i) {
        std::string name = i == 0 ? "c2" : i == 33 ? "c0" : "absent";
        plant_game_data(second_list + 60 * i, std::vector<uint8_t>(name.begin(), name.end()));
        plant_word(second_set_states + 4 * i, 0x77);
    }
    run(func_8000E298, {asset});
    EXPECT_EQ(read_u32(rdram(), second_set + 0x1C), second_set_states);
    EXPECT_EQ(read_u32(rdram(), second_set + 0x20), second_set_states);
    EXPECT_EQ(read_u32(rdram(), second_set + 0x08), asset + 0x100);
    EXPECT_EQ(state(second_set_states, 0), 2);
    EXPECT_EQ(state(second_set_states, 33), 0);
    for (uint32_t i = 1; i < 33; ++i) EXPECT_EQ(state(second_set_states, i), -1) << i;
    EXPECT_EQ(read_u32(rdram(), callback(11)), 0x8000E7E8u);
}

} // namespace
} // namespace brelk::test::animation_sets_test
