// Match entity models on small part tables: composed mesh names, the built tree, number plates
// for one and two digits, refreshes keeping the tree, rebuilds for a new handedness, the
// trail of a user's player, and the restart at clip 0.
#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Runs the routines that build match models on planted game memory, with the kernel and display
// services replaced by fakes that record names and hand out handles. The fixture plants the tables
// the builders read, the helpers call a routine through argument registers, and the tests then
// read the part table, the records and the recorded calls. Planting has to come before the call,
// and a test that studies a second build clears the recorded calls in between. The trail tests
// reuse that fixture with a hand-planted root, while the clip restart test needs just the plain
// game fixture.
zirera_func_t func_80057FE0, func_800581E4, func_80058818, func_800589F4, func_80059080, func_80059328, func_8005984C,
    func_8007F814;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace sim = brelk::game::simulation;
namespace players = brelk::game::simulation::players;

// Scratch addresses for planted data. string_at hands out space upward from strings, so its texts
// must stay below league, 0x10000 bytes further on.
constexpr uint32_t strings = 0x80270000, league = 0x80280000, roster = 0x80281000, tracks = 0x80282000;
// The builders write their composed rows here. A row is 60 bytes, with the part name at +0x0C and
// the mesh name at +0x2C.
constexpr uint32_t part_table = 0x800CCA18;

// One part of a planted template. An empty parent marks the topmost part, and parts are listed
// with the parent ahead of its children.
struct TemplatePart {
    std::string name, parent;
};

class EntityModelsTest : public GameTest {
protected:
    // Plants the data a build reads. next_string_ has no initializer, so it must be set before the
    // first string_at call further down.
    EntityModelsTest() {
        load_game_code();
        next_string_ = strings;
        // The handle is the length of the name, so "plachips" gives 8 and an empty name gives 0.
        // Names of equal length share a handle, which is why tests look at meshes_ and not at
        // handles.
        fakes_.fake(kernel::find_object, [this](uint8_t*, zirera_context* c) {
            std::string n = read_string(arg_u32(c, 0), 64);
            meshes_.push_back(n);
            set_result(c, static_cast<int32_t>(n.size()));
        });
        // Handles count up from 100, so a test can tell a created object (100 or more) from the -1
        // of an absent plate.
        fakes_.fake(kernel::create_display_object, [this](uint8_t*, zirera_context* c) { set_result(c, next_display_++); });
        // The name is stored before the size is taken, so the first image gets 0x80290001 and
        // later ones differ from it.
        fakes_.fake(kernel::find_image, [this](uint8_t*, zirera_context* c) {
            images_.push_back(read_string(arg_u32(c, 0), 128));
            set_result(c, 0x80290000u + static_cast<uint32_t>(images_.size()));
        });
        fakes_.fake_returning(kernel::find_palette, 0x802A0000);
        for (uint32_t a : {delete_display, set_display_mesh, set_display_word, set_display_parameter, bind_animation,
                           0x800241D4u, 0x8002CB0Cu, sim::give_puck, players::choose_marker}) {
            fakes_.fake(a);
        }
        plant_game_data(0x800B6428, {'r', 'o', 'o', 't', 0, 0, 0, 0});
        // Fixed names of the builders.
        const std::pair<uint32_t, std::string> names[] = {
            {0x800B061C, "Hold"}, {0x800B0628, "X1"}, {0x800B0634, "X2"}, {0x800B0640, "xm1"}, {0x800B064C, "xm2"},
            {0x800B0658, "Head"}, {0x800B0660, "Chest"}, {0x800B0668, "Hips"}, {0x800B0670, "Chest"},
            {0x800B0678, "objb"}, {0x800B0684, "%s%d"}, {0x800B068C, "oa1"}, {0x800B0698, "oa0"},
            {0x800B06A4, "_a"}, {0x800B06AC, "_b"}, {0x800B06B0, "c"}, {0x800B06DC, "t1"}, {0x800B06E8, "t0"},
            {0x800B06F4, "u1"}, {0x800B0700, "u0"}, {0x800B070C, "s1"}, {0x800B0718, "s0"}, {0x800B073C, "H"},
            {0x800B0740, "A"}, {0x800B0754, "pl"}, {0x800B075C, "ab"}, {0x800B0760, "cd"}, {0x800B0744, "PR"},
            {0x800B074C, "XY"}, {0x800B0750, "ZW"}, {0x800B0798, "trail"}};
        for (const auto& [a, n] : names) plant_game_data(a, bytes_of(n));
        // Ten pointers of four bytes, indexed by digit: the one for 7 lies at 0x800A65A0 + 28 and
        // leads to "digit7".
        for (uint32_t d = 0; d < 10; ++d) plant_game_value(0x800A65A0 + 4 * d, string_at("digit" + std::to_string(d)));
        // The team table: team 0 is "BOS".
        plant_word(0x800E355C, league);
        plant_string(league + 0x20, "BOS");
        // The skater header: three part tracks, then the named extras.
        const char* track_names[] = {"Hips", "Chest", "Head", "X1", "X2", "Hold"};
        // Names are 32 bytes apart and their order fixes the track numbers: Hips is 0 and Hold is
        // 5, the number the first test expects at +0x2A4 of the player.
        for (uint32_t i = 0; i < 6; ++i) plant_string(tracks + 32 * i, track_names[i]);
        plant_word(skater_model_header + 0x1C, tracks);
        plant_word(skater_model_header + 0x24, 6);
        plant_word(skater_model_header + 0x20, 2);
        plant_word(skater_model_header + 0x10, 0x80283000);
        // Both templates hold the same three parts, but this map says "@torso" where the next one
        // says "torso". The mesh name of the chest therefore shows which map a build took.
        set_template(0x800B07C0, 0x800A6320, {{"Hips", ""}, {"Chest", "Hips"}, {"Head", "Chest"}},
                     {{"hips", "Hips"}, {"@torso", "Chest"}, {"head", "Head"}});
        set_template(0x800B0C70, 0x800A63C0, {{"Hips", ""}, {"Chest", "Hips"}, {"Head", "Chest"}},
                     {{"hips", "Hips"}, {"torso", "Chest"}, {"head", "Head"}});
        call(func_8007F814, {});
        // The halfword 5 at +2 is the display handle of the scene root. The first test expects it
        // as the parent of the first display object.
        uint32_t root_instance_object = 0x80284000;
        plant_word(0x800C8600, root_instance_object);
        plant_halfword(root_instance_object + 2, 5);
    }
    // Pads with zeros to a multiple of four and leaves at least one terminator: "abc" takes 4
    // bytes, "Hips" takes 8.
    static std::vector<uint8_t> bytes_of(const std::string& s) {
        std::vector<uint8_t> b(s.begin(), s.end());
        b.resize((s.size() + 4) & ~3u, 0);
        return b;
    }
    // Moves on by the length plus 5 to 8 bytes, rounded so that addresses stay aligned: "digit0"
    // has 6 characters and takes 12 bytes. The terminator always fits before the next text.
    uint32_t string_at(const std::string& s) {
        uint32_t a = next_string_;
        plant_string(a, s);
        next_string_ += (static_cast<uint32_t>(s.size()) + 8) & ~3u;
        return a;
    }
    // Writes the template rows and the map from mesh name to part name. A name has 16 bytes before
    // the parent field starts and a parent 16 before the mesh field, so texts should stay at 15 or
    // fewer to keep their terminator. Rows left by a longer template at the same address are not
    // cleared.
    void set_template(uint32_t templ, uint32_t map, const std::vector<TemplatePart>& parts,
                      const std::vector<std::pair<std::string, std::string>> pairs) {
        for (size_t i = 0; i < parts.size(); ++i) {
            std::vector<uint8_t> entry(60, 0);
            for (size_t k = 0; k < parts[i].name.size(); ++k) entry[0x0C + k] = static_cast<uint8_t>(parts[i].name[k]);
            for (size_t k = 0; k < parts[i].parent.size(); ++k) entry[0x1C + k] = static_cast<uint8_t>(parts[i].parent[k]);
            entry[0x2C] = 'T';  // the template's own mesh name, replaced by the composer
            plant_game_data(templ + 60 * static_cast<uint32_t>(i), entry);
        }
        // Goes one step past the last pair to write the zero word that ends the map. With three
        // pairs it lands at map + 24.
        for (size_t i = 0; i <= pairs.size(); ++i) {
            uint32_t pair = map + 8 * static_cast<uint32_t>(i);
            if (i == pairs.size()) {
                plant_game_value(pair, 0u);
                break;
            }
            plant_game_value(pair, string_at(pairs[i].first));
            plant_game_value(pair + 4, string_at(pairs[i].second));
        }
    }
    // Sets just the arguments given; the other registers keep what an earlier call left there. The
    // value returned is read from the result register.
    uint32_t call(zirera_func_t* f, std::vector<uint32_t> args) {
        for (size_t i = 0; i < args.size(); ++i) set_arg(ctx(), static_cast<int>(i), args[i]);
        f(rdram(), ctx());
        return result_u32(ctx());
    }
    // Prepares slot 2 of team 0, with the team at +0x2A6 and the slot at +0x2A7 matching
    // player_at. The sweater number and handedness live in the shared roster record, so a test can
    // change them there for a later build or point a second player at the same record.
    uint32_t player(int8_t sweater, int8_t handedness) {
        uint32_t p = players::player_at(0, 2);
        plant_byte(p + 0x2A6, 0);
        plant_byte(p + 0x2A7, 2);
        plant_word(p + 0x294, roster);
        plant_byte(roster + 0x16, static_cast<uint8_t>(sweater));
        plant_byte(roster + 0x17, static_cast<uint8_t>(handedness));
        return p;
    }
    std::string mesh_of(uint32_t i) const { return read_string(part_table + 60 * i + 0x2C, 64); }
    uint32_t word(uint32_t a) const { return read_u32(rdram(), a); }
    // The count of nodes in use. Equal values before and after a call show that the tree was not
    // built again.
    int16_t node_count() const { return read_s16(rdram(), 0x80138258); }

    uint32_t next_string_;
    int32_t next_display_ = 100;
    // Names in the order they were asked for. Clearing the recorded calls does not empty these
    // lists, so they cover the whole test.
    std::vector<std::string> meshes_, images_;
};

// Follows one full build for sweater 7: first the composed rows, then the tree and the pointers to
// it in the player record, last the plate and textures. The first name is "pl", the "a" of "ab",
// the "c" of "cd" and "hips", joined.
TEST_F(EntityModelsTest, ThePlayerBuildComposesNamesAndBuildsTheTree) {
    uint32_t p = player(7, 0);
    uint32_t root = call(func_80059328, {p, 0});
    EXPECT_EQ(mesh_of(0), "plachips");  // prefix, one character of each of the other two, the map's mesh
    EXPECT_EQ(mesh_of(1), "torso");     // a map name starting with @ stands alone
    EXPECT_EQ(mesh_of(2), "plachead");
    EXPECT_EQ(read_u8(rdram(), part_table + 60 * 3 + 0x0C), 0);  // the table ends after the map
    EXPECT_EQ(word(p + 0x30), root);
    // Offset +0x44 leads down from a node to its child, here root to hips, then chest, then Head.
    // Offset +0x40 leads along from the root to two further nodes.
    uint32_t hips = word(root + 0x44);
    EXPECT_EQ(word(p + 0x34), hips);
    EXPECT_EQ(read_s32(rdram(), hips + 0x8C), 0);
    uint32_t n2 = word(root + 0x40), n1 = word(n2 + 0x40);
    EXPECT_EQ(word(p + 0x3C), n2);
    EXPECT_EQ(word(p + 0x40), n1);
    EXPECT_EQ(word(p + 0x50), n1 + 0x40);
    EXPECT_EQ(read_s16(rdram(), p + 0x2A4), 5);  // the holding track
    uint32_t chest = word(hips + 0x44);
    EXPECT_EQ(word(p + 0x38), chest);
    EXPECT_EQ(word(p + 0x44), word(chest + 0x44));  // Head
    // Animation states are 76 bytes apart and indexed by slot, so slot 2 starts 152 bytes in. The
    // attachments checked next follow the same pattern with 1728 bytes each.
    EXPECT_EQ(word(p + 0x54), 0x800CC600u + 76 * 2);
    EXPECT_EQ(word(hips + 0x90), 0x800CCFB8u + 1728 * 2);  // its track attachment
    EXPECT_EQ(read_u8(rdram(), p + 0x2BF), 0);
    // Sweater 7: one plate with digit 7 on four parameters, no second plate.
    EXPECT_EQ(read_s32(rdram(), p + 0x68), -1);
    EXPECT_GE(read_s32(rdram(), p + 0x64), 100);
    EXPECT_NE(std::find(images_.begin(), images_.end(), "digit7"), images_.end());
    EXPECT_NE(std::find(images_.begin(), images_.end(), "BOS7"), images_.end());   // object B: code and number
    EXPECT_NE(std::find(images_.begin(), images_.end(), "BOS_a"), images_.end());  // object A
    // The recorded calls keep their order, and the root object is the first one created, so entry
    // 0 shows its parent and flags.
    auto roots = fakes_.calls_to(kernel::create_display_object);
    EXPECT_EQ(roots[0].a2, 5u);  // under the scene root
    EXPECT_EQ(roots[0].a3, 8u | 0x8100u);
}

// Sweater 23 must ask for digit 2 before digit 3. Comparing whole vectors checks the order and
// rules out a third digit image.
TEST_F(EntityModelsTest, TwoDigitNumbersGetTwoPlates) {
    uint32_t p = player(23, 0);
    call(func_80059328, {p, 0});
    std::vector<std::string> digits;
    // rfind with position 0 matches at the start of the name only, which keeps the texture name
    // with the full number out of the list.
    for (const auto& n : images_) if (n.rfind("digit", 0) == 0) digits.push_back(n);
    EXPECT_EQ(digits, (std::vector<std::string>{"digit2", "digit3"}));
    EXPECT_GE(read_s32(rdram(), p + 0x68), 100);
    EXPECT_NE(std::find(meshes_.begin(), meshes_.end(), "t0"), meshes_.end());
    EXPECT_NE(std::find(meshes_.begin(), meshes_.end(), "u0"), meshes_.end());
}

// The roster says handedness 1, yet option 1 gives the names and the stored 0 of the first one.
// The second player shares that roster record and passes no option, so it gets handedness 1.
TEST_F(EntityModelsTest, OptionBitOneForcesTheFirstHandedness) {
    uint32_t p = player(7, 1);
    call(func_80059328, {p, 1});
    EXPECT_EQ(mesh_of(0), "plachips");
    EXPECT_EQ(read_u8(rdram(), p + 0x2BF), 0);
    // Without the option the roster's handedness picks the other map and prefixes.
    uint32_t q = players::player_at(0, 3);
    plant_byte(q + 0x2A7, 3);
    plant_word(q + 0x294, roster);
    call(func_80059328, {q, 0});
    // The second map has no @ on its torso, so the name is composed: "PR", the "X" of "XY", the
    // "Z" of "ZW" and "torso".
    EXPECT_EQ(mesh_of(1), "PRXZtorso");
    EXPECT_EQ(read_u8(rdram(), q + 0x2BF), 1);
}

// The player keeps handedness 0 while the sweater changes from 7 to 12. The meshes and plates must
// be redone, but the root and the node count must stay as they were.
TEST_F(EntityModelsTest, ARebuildWithTheSameHandednessKeepsTheTree) {
    uint32_t p = player(7, 0);
    uint32_t root = call(func_80059328, {p, 0});
    int16_t count = node_count();
    // Drops the calls of the first build, so the counts below belong to the second one.
    fakes_.clear_calls();
    plant_byte(roster + 0x16, 12);
    EXPECT_EQ(call(func_80059328, {p, 0}), root);
    EXPECT_EQ(node_count(), count);
    EXPECT_EQ(fakes_.calls_to(set_display_mesh).size(), 3u);  // hips, chest, head
    EXPECT_TRUE(fakes_.calls_to(players::choose_marker).empty());
    // The old plate is deleted, the two new ones made.
    EXPECT_EQ(fakes_.calls_to(delete_display).size(), 3u);  // one plate, objects A and B
}

// The roster still says handedness 0, and option 2 forces the other one, so the stored value no
// longer fits and the tree is replaced. Before that the build must release what hangs on the old
// tree: the instance at +0x1F0 is destroyed and its pointer cleared, and the puck is given to
// nobody.
TEST_F(EntityModelsTest, ANewHandednessRebuildsTheTree) {
    uint32_t p = player(7, 0);
    call(func_80059328, {p, 0});
    uint32_t instance = 0x80285000;
    plant_word(p + 0x1F0, instance);
    plant_byte(p + 0x2B6, 1);
    fakes_.clear_calls();
    call(func_80059328, {p, 2});
    EXPECT_EQ(fakes_.calls_to(0x8002CB0C).at(0).a0, instance);
    EXPECT_EQ(word(p + 0x1F0), 0u);
    EXPECT_EQ(fakes_.calls_to(sim::give_puck).at(0).a0, 0u);
    EXPECT_EQ(fakes_.calls_to(players::choose_marker).at(0).a0, p);
    EXPECT_EQ(read_u8(rdram(), p + 0x2BF), 1);
    // The six nodes are the root, the two beyond it, hips, chest and head. With one plate for
    // sweater 7 and the two objects that makes nine deletions.
    EXPECT_EQ(fakes_.calls_to(delete_display).size(), 6u + 3u);  // the old tree's six nodes, plate, A and B
}

// Calls the name composer directly. Tail has no entry in the map, so its mesh must be emptied
// although the template row held "T". The pair for Nope matches no part.
TEST_F(EntityModelsTest, AMissingPartGetsNoMeshAndTheOverrideNameWins) {
    set_template(0x800B07C0, 0x800A6460, {{"Hips", ""}, {"Tail", "Hips"}}, {{"hips", "Hips"}, {"skip", "Nope"}});
    plant_game_data(0x800B0608, bytes_of("hips"));
    plant_game_data(0x800B0610, bytes_of("override.mdl"));
    set(rdram(), model_override_flag, 1);
    // The composer takes its inputs from the caller's frame and from r20, so the test plants them
    // by hand: three name pointers at the stack pointer and the template at +0x1C.
    uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    plant_word(sp, 0x800B0764);
    plant_word(sp + 4, 0x800B076C);
    plant_word(sp + 8, 0x800B0770);
    plant_word(sp + 0x1C, 0x800B07C0);
    plant_game_data(0x800B0764, bytes_of("g"));
    // The map address goes in r20 sign-extended to 64 bits, the form in which this processor holds
    // a 32-bit value: 0x800A6460 becomes 0xFFFFFFFF800A6460.
    ctx()->r20 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x800A6460)));
    EXPECT_EQ(call(func_80058818, {}), part_table);
    EXPECT_EQ(read_string(part_table + 0x2C, 12), "override.mdl");
    EXPECT_EQ(mesh_of(1), "");
}

// Builds a goalie and then a referee, which differ from skaters in header, name parts, display
// flags and animation state.
TEST_F(EntityModelsTest, GoalieAndRefereeModelsTakeTheirOwnHeadersStatesAndTextures) {
    for (uint32_t h : {goalie_model_header, referee_model_header}) {
        // Copies the first 48 bytes of the skater header, which include the track pointer at +0x1C
        // and the track count at +0x24, so both models find the same track names.
        for (uint32_t k = 0; k < 48; k += 4) plant_word(h + k, word(skater_model_header + k));
    }
    set_template(0x800B07C0, 0x800A6460, {{"Hips", ""}, {"Chest", "Hips"}}, {{"ghips", "Hips"}, {"gchest", "Chest"}});
    const std::pair<uint32_t, std::string> names[] = {{0x800B0764, "G"}, {0x800B076C, "o"}, {0x800B0770, "k"},
                                                      {0x800B0774, "_g1"}, {0x800B077C, "_g2"}, {0x800B0780, "x"},
                                                      {0x800B0784, "R"}, {0x800B0788, "e"}, {0x800B078C, "f"}};
    for (const auto& [a, n] : names) plant_game_data(a, bytes_of(n));
    uint32_t g = players::player_at(0, 5);
    plant_byte(g + 0x2A6, 0);
    plant_byte(g + 0x2A7, 5);
    set(rdram(), model_override_flag, 1);
    uint32_t root = call(func_80059080, {g, 0});
    // The flag was set before the call. The build must leave it cleared, and the composed name
    // below shows that no override was used.
    EXPECT_EQ(get(rdram(), model_override_flag), 0);
    EXPECT_EQ(mesh_of(0), "Gokghips");
    EXPECT_EQ(word(g + 0x30), root);
    // Slot 5 times 76 bytes gives 380.
    EXPECT_EQ(fakes_.calls_to(bind_animation).back().a1, 0x800CC600u + 380);
    EXPECT_EQ(fakes_.calls_to(kernel::create_display_object)[0].a3, 0x2000u | 0x8100u);
    EXPECT_NE(std::find(images_.begin(), images_.end(), "BOS_g1"), images_.end());
    EXPECT_NE(std::find(images_.begin(), images_.end(), "BOS_g2"), images_.end());
    EXPECT_EQ(word(g + 0x6C), 0x800C6B70u);

    // Reuses the template address with a new map, so the referee rows replace those of the goalie.
    // The name expected below is "R", "e", "f" and "rchest".
    set_template(0x800B07C0, 0x800A6500, {{"Hips", ""}, {"Chest", "Hips"}}, {{"rhips", "Hips"}, {"rchest", "Chest"}});
    uint32_t r = referee_record;
    root = call(func_800589F4, {r});
    EXPECT_EQ(mesh_of(1), "Refrchest");
    EXPECT_EQ(word(r + 0x30), root);
    EXPECT_EQ(fakes_.calls_to(bind_animation).back().a1, referee_anim_state);
    // The palette comes from the fake. It has to be kept in the record and also passed on to the
    // display object.
    EXPECT_EQ(word(r + 0x58), 0x802A0000u);
    EXPECT_EQ(fakes_.calls_to(set_display_word).back().a1, 0x802A0000u);
    // A second call refreshes the meshes and keeps the tree.
    int16_t count = node_count();
    EXPECT_EQ(call(func_800589F4, {r}), root);
    EXPECT_EQ(node_count(), count);
}

// Adds the trail constants and a root planted straight into the player record, so no model has to
// be built first. The 1 at +0x2A9 selects the second entry of both per-user tables: the colour at
// +4 and the vector at +12.
class TrailTest : public EntityModelsTest {
protected:
    TrailTest() {
        p_ = player(7, 0);
        plant_byte(p_ + 0x2A9, 1);
        plant_word(0x800A5800 + 4, 0x11223344);
        // The type of each literal decides how many bytes are planted: 2.0 is a double of 8 bytes,
        // 3.0f a float of 4. Dropping or adding a suffix would overwrite a neighbour or leave half
        // a value.
        plant_game_value(0x800B07A0, 2.0);
        plant_game_value(0x800B07A8, 1.0);
        plant_game_value(0x800B07B0, 3.0);
        plant_game_value(0x800B07B8, 3.0f);
        plant_game_value(0x800B07BC, 0.1f);
        for (uint32_t k = 0; k < 8; ++k) plant_game_value(0x800B65E0 + 8 * k, 0.05 * (k + 1));
        root_ = 0x80286000;
        plant_word(p_ + 0x30, root_);
        for (uint32_t a : {sim::graphics::hide_billboard, sim::graphics::show_billboard, sim::graphics::build_billboard}) {
            fakes_.fake(a);
        }
        // The colour comes by address, so it is read during the call, while that memory still
        // holds it. billboard_ is read at each call, which lets a test change the answer midway.
        fakes_.fake(sim::graphics::create_billboard, [this](uint8_t* r, zirera_context* c) {
            colour_ = read_u32(r, arg_u32(c, 3));
            set_result(c, billboard_);
        });
        set(rdram(), match_flow::game_clock, 10.0f);
    }
    uint32_t p_, root_, billboard_ = 9, colour_ = 0;
};

// A result of 0 means the billboard was refused. The record then keeps 0, drawing neither builds
// nor hides anything, and a later update tries again and stores 9.
TEST_F(TrailTest, TheFirstUpdateCreatesTheBillboardAndARefusedOneDrawsNothing) {
    billboard_ = 0;
    call(func_800581E4, {p_});
    // The low byte of the planted colour, 0x44, is replaced by 0xA0.
    EXPECT_EQ(colour_, 0x112233A0u);
    EXPECT_EQ(word(p_ + 0x17C), 0u);
    call(func_80057FE0, {p_});
    EXPECT_TRUE(fakes_.calls_to(sim::graphics::build_billboard).empty());
    EXPECT_TRUE(fakes_.calls_to(sim::graphics::hide_billboard).empty());
    billboard_ = 9;
    call(func_800581E4, {p_});
    EXPECT_EQ(word(p_ + 0x17C), 9u);
}

// The timer and the vector start with nonzero values, so the zeros read afterwards prove that they
// were written.
TEST_F(TrailTest, ASlowPlayerHasItsTrailHiddenAndItsTimerReset) {
    plant_word(p_ + 0x17C, 9);
    plant_word(p_ + 0x164, 1);
    plant_float(p_ + 0x180, 4.0f);
    plant_float(p_ + 0xF0, 0.5f);
    plant_float(0x800CC9E8 + 12, 5.0f);
    call(func_800581E4, {p_});
    EXPECT_EQ(read_f32(rdram(), p_ + 0x180), 0.0f);
    EXPECT_EQ(read_f32(rdram(), 0x800CC9E8 + 12), 0.0f);
    EXPECT_EQ(fakes_.calls_to(sim::graphics::hide_billboard).at(0).a0, 9u);
}

TEST_F(TrailTest, AFastPlayerDrawsATrailBehindHim) {
    plant_word(p_ + 0x17C, 9);
    plant_word(p_ + 0x164, 1);
    plant_float(p_ + 0xF0, 5.0f);
    plant_float(p_ + 0x88, 0.0f);
    plant_float(p_ + 0x90, 10.0f);
    call(func_800581E4, {p_});
    EXPECT_EQ(read_f32(rdram(), p_ + 0x180), 10.0f);
    // The timer has just started at clock 10, so no time has passed and the shortest trail time of
    // 0.1 applies: -0.1 times the 10.0 at +0x90 is -1.
    EXPECT_EQ(read_f32(rdram(), 0x800CC9E8 + 12 + 8), -0.1f * 10.0f);
    auto built = fakes_.calls_to(sim::graphics::build_billboard);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].a0, 9u);
    // Corners are three floats, 12 bytes each, so +36 is the fourth corner and +8 its third
    // coordinate.
    EXPECT_EQ(read_f32(rdram(), built[0].a2 + 36 + 8), -1.0f);  // the far corner at the vector's end
    EXPECT_EQ(read_f32(rdram(), built[0].a2 + 12 + 4), 4.5f);
    set(rdram(), match_flow::game_clock, 20.0f);  // longer than the longest trail time: capped
    call(func_800581E4, {p_});
    // The clock has moved 10 past the timer, but the trail time stops at 3, which gives -30 and
    // not -100.
    EXPECT_EQ(read_f32(rdram(), 0x800CC9E8 + 12 + 8), -3.0f * 10.0f);
}

// The restart at clip 0: the clip start (state, clip 0, frame 0, blend 0.0 in a3, mode 1 at sp+0x10),
// then one animation step (state, root, clip 0, frame 1; blend 0.0, options 1, selector 1 at
// sp+0x10..+0x18), on the record's animation state (+0x54) and root node (+0x30).
class ClipRestartTest : public GameTest {};

TEST_F(ClipRestartTest, TheModelRestartsAtClipZeroWithOneStep) {
    constexpr uint32_t clip_start = 0x8007EA94, animation_step = 0x80081628;
    constexpr uint32_t player = 0x80284000, state = 0x80285000, root = 0x80286000;
    // Float arguments are compared as the raw bits in the integer registers or on the stack, so
    // the expected value is converted to the same form.
    constexpr uint32_t no_blend = std::bit_cast<uint32_t>(0.0f);
    fakes_.fake_returning(clip_start, 1);
    fakes_.fake_returning(animation_step, 9);
    plant_word(player + 0x54, state);
    plant_word(player + 0x30, root);
    set_arg(ctx(), 0, player);
    // Taken after the planting, so the planted words do not count as writes made by the routine.
    const GuestSnapshot before = snapshot();
    EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { func_8005984C(rdram(), ctx()); }));
    EXPECT_TRUE(written_since(before).empty());
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{clip_start, animation_step}));
    const RecordedCall start = fakes_.calls_to(clip_start).at(0);
    EXPECT_EQ((std::vector<uint32_t>{start.a0, start.a1, start.a2, start.a3, start.arg(4)}),
              (std::vector<uint32_t>{state, 0, 0, no_blend, 1}));
    // Arguments from index 4 on lie on the stack at sp + 4 times the index, so arg(6) is read at
    // sp+0x18.
    const RecordedCall step = fakes_.calls_to(animation_step).at(0);
    EXPECT_EQ((std::vector<uint32_t>{step.a0, step.a1, step.a2, step.a3, step.arg(4), step.arg(5), step.arg(6)}),
              (std::vector<uint32_t>{state, root, 0, 1, no_blend, 1, 1}));
}

} // namespace
} // namespace brelk::test
