// Named scenes over a synthetic scene directory: creation order and parents, instances with
// their behaviour, the vector call, names that are not there; the scene renderer is faked.
#include <cstdint>
#include <string>
#include <vector>

#include "audio_test.hpp"
#include "graphics/services.hpp"

extern "C" {
zirera_func_t func_80071DE0, func_80071E88, func_800721A8;
}

namespace brelk::test::scenes_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t directory = 0x80250000, nodes = 0x80251000, other_nodes = 0x80252000, name = 0x80253000;
constexpr uint32_t instances = 0x80254000, behaviour = 0x80700500;

// The links are indexes into the node array, with -1 for none.
struct Node {
    std::string name;
    int16_t next, child, kind;
    float a0, b0;  // first components of vectors A and B
};

class SceneTest : public AudioTest {
protected:
    SceneTest() {
        plant_word(0x80255000, 2);  // the entry count
        set(rdram(), kernel::selected_sound_table, 0x80255000u);
        set(rdram(), kernel::selected_sound_entries, directory);
        // A directory entry is 20 bytes: the address of its node array, then 16 bytes of name.
        // ROOT is the second entry, so the lookup has to pass over ALPHA.
        plant_word(directory, other_nodes);
        plant_string(directory + 4, "ALPHA");
        plant_word(directory + 20, nodes);
        plant_string(directory + 24, "ROOT");
        // C, the child of B, is stored after SIB, so creation in array order would not give the
        // expected list.
        const std::vector<Node> tree = {
            {"ROOT", 3, 1, 0, 0.0f, 0.0f}, {"A", 2, -1, 5, 0.0f, 0.0f}, {"B", -1, 4, 0, 0.0f, 0.0f},
            {"SIB", -1, -1, 0, 0.0f, 0.0f}, {"C", -1, -1, 0, 1.0f, 2.0f},
        };
        for (uint32_t i = 0; i < tree.size(); ++i) {
            // A node takes 100 bytes: the name up to 0x40, a word, four halfwords and two vectors
            // of three floats, ending at 0x58 + 12 = 0x64.
            const uint32_t n = nodes + 100 * i;
            plant_string(n, tree[i].name);
            plant_word(n + 0x40, 0x100 + i);
            plant_halfword(n + 0x44, static_cast<uint16_t>(tree[i].next));
            plant_halfword(n + 0x46, static_cast<uint16_t>(tree[i].child));
            plant_halfword(n + 0x48, static_cast<uint16_t>(tree[i].kind));
            plant_halfword(n + 0x4A, 0xFFFE);
            plant_float(n + 0x4C, tree[i].a0);
            plant_float(n + 0x58, tree[i].b0);
        }
        // Handing back the name's own address lets the creation fakes, which receive it as their
        // first argument, log nodes by name.
        fakes_.fake(kernel::find_object, [](uint8_t*, zirera_context* c) { set_result(c, arg_u32(c, 0)); });
        // Each creation logs name<parent, and the handle is the log's length, so the n-th object
        // made has handle n.
        fakes_.fake(kernel::create_display_object, [this](uint8_t* rd, zirera_context* c) {
            created_.push_back(read_string(arg_u32(c, 0)) + "<" + std::to_string(arg_s32(c, 2)));
            set_result(c, static_cast<uint32_t>(created_.size()));
        });
        // An instance is made in two calls: this one logs the name and create_instance_display
        // adds the parent to the same entry, so their order matters. Its display index is the
        // log's length too, which keeps one numbering for instances and plain objects.
        fakes_.fake(graphics::take_instance, [this](uint8_t*, zirera_context* c) {
            created_.push_back(read_string(arg_u32(c, 0)));
            set_result(c, instances);
        });
        fakes_.fake(graphics::create_instance_display, [this](uint8_t* rd, zirera_context* c) {
            created_.back() += "<" + std::to_string(arg_s32(c, 1));
            set(rd, arg_u32(c, 0), graphics::object_instance::display, static_cast<int16_t>(created_.size()));
        });
        fakes_.fake(graphics::copy_matrix);
        fakes_.fake(graphics::set_display_box);
        fakes_.fake(kernel::place_display_object);
        fakes_.fake_returning(audio::players::behaviour_routine, behaviour);
        fakes_.fake_returning(behaviour, 1);
    }
    std::string read_string(uint32_t a) {
        std::string s;
        for (char ch; (ch = static_cast<char>(read_u8(rdram(), a))) != 0; ++a) s += ch;
        return s;
    }
    std::vector<std::string> created_;
};

TEST_F(SceneTest, NodesAreCreatedDepthFirstUnderTheirParents) {
    plant_string(name, "ROOT");
    EXPECT_EQ(run(func_800721A8, name, 40), 1u);
    // ROOT gets handle 1, A 2, B 3, C 4 and SIB 5, so C<3 stands under B. ROOT and SIB are both
    // top nodes and take the caller's 40.
    EXPECT_EQ(created_, (std::vector<std::string>{"ROOT<40", "A<1", "B<1", "C<3", "SIB<40"}));
    // The instance: user word sign-extended, behaviour of its kind called with (instance, 1).
    EXPECT_EQ(get(rdram(), instances, graphics::object_instance::user), 0xFFFFFFFEu);
    EXPECT_EQ(get(rdram(), instances, graphics::object_instance::callback), behaviour);
    // A is the one node with a kind other than 0, so it alone becomes an instance.
    ASSERT_EQ(fakes_.calls_to(behaviour).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(behaviour)[0].a1, 1u);
    EXPECT_EQ(fakes_.calls_to(kernel::place_display_object).size(), 1u);
    // Only C's vectors differ.
    ASSERT_EQ(fakes_.calls_to(graphics::set_display_box).size(), 1u);
    // C was the fourth object made, hence handle 4.
    EXPECT_EQ(fakes_.calls_to(graphics::set_display_box)[0].a2, 4u);
}

TEST_F(SceneTest, UnknownAndOverlongNamesGiveMinusOne) {
    // The second name has 16 characters, which leaves no room for a terminator in a 16-byte name
    // field.
    for (const char* n : {"NOPE", "ROOTROOTROOTROOT"}) {
        plant_string(name, n);
        EXPECT_EQ(run(func_800721A8, name, 40), 0xFFFFFFFFu) << n;
    }
    EXPECT_TRUE(created_.empty());
}

TEST_F(SceneTest, MarksBelowAParent) {
    // Objects 1..4: 1 has children 2 and 3 (3 after 2), 4 follows 1; parents 0, 1, 1, 0.
    const std::vector<int32_t> parent = {-1, 0, 1, 1, 0}, child = {-1, 2, -1, -1, -1}, next = {-1, 4, 3, -1, -1};
    fakes_.fake(kernel::display_object_mesh, [parent](uint8_t*, zirera_context* c) { set_result(c, parent[arg_u32(c, 0)]); });
    fakes_.fake(kernel::first_child_object, [child](uint8_t*, zirera_context* c) { set_result(c, child[arg_u32(c, 0)]); });
    fakes_.fake(kernel::next_sibling_object, [next](uint8_t*, zirera_context* c) { set_result(c, next[arg_u32(c, 0)]); });
    fakes_.fake(kernel::hide_display_object);
    fakes_.fake(kernel::show_display_object);
    // The search starts at object 1 and wants parent 1. Object 1 itself has parent 0, so the match
    // lies one level down, and 2 and 3 are hidden.
    EXPECT_EQ(run(func_80071E88, 1, 1), 2u);
    std::vector<uint32_t> marked;
    for (const auto& c : fakes_.calls_to(kernel::hide_display_object)) marked.push_back(c.a0);
    EXPECT_EQ(marked, (std::vector<uint32_t>{2, 3}));
    // No object in the tables has 7 for a parent, which gives -1.
    EXPECT_EQ(run(func_80071E88, 1, 7), 0xFFFFFFFFu);
    run(func_80071DE0, 1, 0);
    std::vector<uint32_t> cleared;
    for (const auto& c : fakes_.calls_to(kernel::show_display_object)) cleared.push_back(c.a0);
    // Objects 1 and 4 share parent 0; the children of 1 are not touched.
    EXPECT_EQ(cleared, (std::vector<uint32_t>{1, 4}));
}

} // namespace
} // namespace brelk::test::scenes_test
