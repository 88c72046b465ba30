// Collision volumes: attaching by name, the world update of a tree against a double-precision
// model, tree and player queries, the pair pass against brute force over all volume pairs (with a
// capsule fake for the pair test), the puck's contact with a body and the small horizontal helpers.
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// Runs the collision-volume routines on small hand-built node trees in the game's memory and
// compares what they write with worked numbers or an independent model. The fixture's helpers
// plant nodes, volumes and players at fixed addresses; a test then puts the arguments in the
// context, calls one routine and reads the result register and the touched records. World centres
// are separate from local ones, so a test either runs the tree update first or writes the centres
// by hand before it asks for contacts. The pair test itself is a fake with simple sphere
// arithmetic, which keeps expected depths and masks easy to derive. Contact results land in
// records at fixed addresses, so several tests reset those between calls.
zirera_func_t func_80023A1C, func_80023AE4, func_80023C14, func_80023C8C, func_80024050, func_80024208, func_80024290,
    func_80024494, func_80024570, func_800246B8, func_80024718, func_80024780, func_80024A48, func_80024AF4, func_80024E6C;
}

namespace brelk::test::collision_volumes_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;
namespace puck_record = brelk::game::simulation::puck_record;
using brelk::game::simulation::puck;

// The tests index these blocks by small numbers. Node n starts at nodes + 148 * n and volume i at
// volumes + 72 * i, so an index must not be reused within a test unless the earlier record is
// meant to be overwritten.
constexpr uint32_t nodes = 0x80240000;     // 148-byte nodes
constexpr uint32_t volumes = 0x80250000;   // 72-byte volumes
constexpr uint32_t objects = 0x80260000;   // model objects (their matrix at +0x04)
constexpr uint32_t scratch = 0x80270000;
constexpr uint32_t node_size = 148;
constexpr uint32_t volume_stride = 72;
constexpr uint32_t input_clock = 0x800C74E0;

namespace node {
// Twelve floats start here: three rows of the turn, then the translation. The translation's x is
// therefore element 9, at 0x04 + 36 = 0x28.
constexpr uint32_t transform = 0x04;
constexpr uint32_t sibling = 0x40;
constexpr uint32_t child = 0x44;
constexpr uint32_t mesh = 0x8C;
// The last word of a node: 0x90 + 4 = 148. Zero means that the node has no volume.
constexpr uint32_t volume = 0x90;
} // namespace node

struct Sphere {
    double x, y, z, r;
};

class CollisionVolumesTest : public GameTest {
protected:
    CollisionVolumesTest() {
        load_game_code();
        // The pair test: spheres at the world centres with the bound as radius; the depth is the
        // overlap, the contact point the midpoint.
        fakes_.fake(graphics::volume_contact, [](uint8_t* rdram, zirera_context* ctx) {
            // The radius comes from the reach field, not from the radius field, and the centres
            // are the world ones. Two volumes of reach 1 whose centres are 0.5 apart give a depth
            // of 1.5. Without an overlap the result is 0, but the contact vector is still written.
            const uint32_t a = arg_u32(ctx, 0), b = arg_u32(ctx, 1);
            const Vec3 ca = read_vec3(rdram, a + segment_volume::world_centre);
            const Vec3 cb = read_vec3(rdram, b + segment_volume::world_centre);
            const float d = std::sqrt((ca.x - cb.x) * (ca.x - cb.x) + (ca.y - cb.y) * (ca.y - cb.y) + (ca.z - cb.z) * (ca.z - cb.z));
            const float overlap = get(rdram, a, segment_volume::reach) + get(rdram, b, segment_volume::reach) - d;
            set_float_result(ctx, overlap > 0.0f ? overlap : 0.0f);
            write_vec3(rdram, graphics::contact_vector, {(ca.x + cb.x) * 0.5f, (ca.y + cb.y) * 0.5f, (ca.z + cb.z) * 0.5f});
        });
        // Takes all twelve players out of play, so that a pass over both teams meets just the
        // players that a test has put in with place().
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t s = 0; s < 6; ++s) set(rdram(), player_at(t, s), player::control, control_none);
    }
    void vector(uint32_t address, float x, float y, float z) {
        plant_float(address, x);
        plant_float(address + 4, y);
        plant_float(address + 8, z);
    }
    float at(uint32_t address) const { return read_f32(rdram(), address); }
    // Node n: the identity turned by `yaw` about y, moved by t; optionally a volume.
    uint32_t make_node(uint32_t n, Vec3 t, float yaw = 0.0f) {
        // The matrix is laid out for row vectors: a point becomes x * c + z * s + t.x and -x * s +
        // z * c + t.z. The model in the world update test uses the same signs, so both must change
        // together. The links and the volume are cleared here, so call this before link() and
        // give_volume(). The mesh word is not written.
        const uint32_t a = nodes + node_size * n;
        const float c = std::cos(yaw), s = std::sin(yaw);
        const float m[12] = {c, 0, -s, 0, 1, 0, s, 0, c, t.x, t.y, t.z};
        for (uint32_t k = 0; k < 12; ++k) plant_float(a + node::transform + 4 * k, m[k]);
        plant_word(a + node::sibling, 0);
        plant_word(a + node::child, 0);
        plant_word(a + node::volume, 0);
        return a;
    }
    uint32_t give_volume(uint32_t n, uint32_t index, uint32_t part_word, float radius, Vec3 centre = {0, 0, 0}) {
        // The node is given by address and the volume by index. A radius of 0 makes a volume that
        // is attached but inactive. World centre and world axis are not set here; they come from a
        // tree update or from the test.
        const uint32_t v = volumes + volume_stride * index;
        vector(v + segment_volume::local_centre, centre.x, centre.y, centre.z);
        vector(v + segment_volume::local_axis, 0.0f, 1.0f, 0.0f);
        set(rdram(), v, segment_volume::radius, radius);
        set(rdram(), v, segment_volume::reach, radius);
        set(rdram(), v, segment_volume::active, radius > 0.0f ? 1u : 0u);
        set(rdram(), v, segment_volume::part, part_word);
        plant_word(n + node::volume, v);
        return v;
    }
    void link(uint32_t parent, std::vector<uint32_t> children) {
        // The parent points at its first child and each child at the next one. The last child's
        // sibling word is not written and relies on the zero from make_node(), so a node reused
        // from another list would carry its old tail along.
        plant_word(parent + node::child, children.empty() ? 0 : children[0]);
        for (size_t k = 0; k + 1 < children.size(); ++k) plant_word(children[k] + node::sibling, children[k + 1]);
    }
    // A player in play at (x, 0, z) whose model object is the identity at the origin.
    void place(uint32_t p, uint32_t root, uint32_t object, float x, float z) {
        set(rdram(), p, player::control, control_computer);
        set(rdram(), p, player::root_node, root);
        set(rdram(), p, player::model_node, object);
        // The object's matrix stays at the origin even when x or z is not 0; just the body
        // position moves. A test that needs the volumes to move with the player must also plant
        // the translation.
        const float id[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (uint32_t k = 0; k < 12; ++k) plant_float(object + 4 + 4 * k, id[k]);
        vector(p + player::body_position, x, 0.0f, z);
        set(rdram(), p, player::reach_radius, 2.0f);
        set(rdram(), p, player::screen_side, uint8_t{0});
    }
};

TEST_F(CollisionVolumesTest, AttachByNameStopsAtTheFirstEmptyNameAndLeavesUnmatchedNodesInactive) {
    const uint32_t animation = scratch, clips = scratch + 0x100, names = scratch + 0x200, table = scratch + 0x400;
    plant_word(animation + 0x18, clips);
    const char* mesh_names[] = {"hips", "stick", "glove", "skate"};
    for (uint32_t k = 0; k < 4; ++k) plant_string(names + 32 * k, mesh_names[k]);
    // Gives mesh number k the k-th planted name, so the mesh word of a node decides which table
    // entry it can match.
    fakes_.fake(graphics::track_record_of, [names](uint8_t*, zirera_context* ctx) { set_result(ctx, names + 32 * arg_u32(ctx, 1)); });
    fakes_.fake(graphics::set_up_volume);
    // Entries: stick (radius 0.5), glove (radius 0: inactive), the end, then skate (never reached).
    struct Entry {
        const char* name;
        float radius;
        uint32_t part;
    };
    const Entry entries[] = {{"stick", 0.5f, 0x1105}, {"glove", 0.0f, 0x0109}, {"", 0.0f, 0}, {"skate", 1.0f, 0x1010}};
    // All four entries are planted, including the one behind the end. Without a real skate entry
    // there, the test could not tell a table that stopped from a name that is missing.
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t e = table + named_volume_size * k;
        plant_string(e, entries[k].name);
        plant_float(e + named_volume::radius.offset, entries[k].radius);
        plant_word(e + named_volume::part.offset, entries[k].part);
    }
    uint32_t n[5];
    for (uint32_t k = 0; k < 5; ++k) n[k] = make_node(k, {0, 0, 0});
    for (uint32_t k = 0; k < 4; ++k) {
        // Every volume starts active, with a recognisable part word and end marker. An inactive
        // result is then the routine's own doing, and a surviving 0xDEAD or 0x1234 shows a field
        // it left alone.
        give_volume(n[k], k, 0xDEAD, 1.0f);
        plant_word(n[k] + node::mesh, k);
        set(rdram(), volumes + volume_stride * k, segment_volume::end_marker, 0x1234u);
    }
    plant_word(n[4] + node::mesh, 1);  // no volume: left alone
    // The tree covers each kind of link: stick and glove are children of hips, skate is a child of
    // glove, and the fifth node is a sibling of the root.
    link(n[0], {n[1], n[2]});
    plant_word(n[2] + node::child, n[3]);
    plant_word(n[0] + node::sibling, n[4]);
    set_arg(ctx(), 0, animation);
    set_arg(ctx(), 1, n[0]);
    set_arg(ctx(), 2, table);
    func_80024050(rdram(), ctx());

    const struct {
        uint32_t active, part, marker;
    } expected[] = {{0, 0xDEAD, 0x1234}, {1, 0x1105, 0}, {0, 0x0109, 0}, {0, 0xDEAD, 0x1234}};
    // Hips has no entry and skate's lies behind the end, so both go inactive but keep part and
    // marker. Stick and glove match, so they take the entry's part and a cleared marker; glove is
    // still inactive because its radius is 0.
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t v = volumes + volume_stride * k;
        EXPECT_EQ(get(rdram(), v, segment_volume::active), expected[k].active) << mesh_names[k];
        EXPECT_EQ(get(rdram(), v, segment_volume::part), expected[k].part) << mesh_names[k];
        EXPECT_EQ(get(rdram(), v, segment_volume::end_marker), expected[k].marker) << mesh_names[k];
    }
    const auto setups = fakes_.calls_to(graphics::set_up_volume);
    // Glove is set up too, although its radius of 0 leaves it inactive. The fifth node has stick's
    // mesh number but no volume, so it adds no call.
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_EQ(setups[0].a0, volumes + volume_stride);
    EXPECT_EQ(setups[0].a1, table + named_volume::first_end);
    EXPECT_EQ(setups[0].a2, table + named_volume::second_end);
    EXPECT_EQ(setups[0].a3, std::bit_cast<uint32_t>(0.5f));
    EXPECT_EQ(setups[1].a0, volumes + 2 * volume_stride);

    // One entry for one node: the markers are kept; a node without a volume is left alone.
    set(rdram(), volumes, segment_volume::end_marker, 0x5678u);
    // This call takes a node and an entry directly, with no name lookup: hips receives the stick
    // entry and becomes active through its radius of 0.5.
    set_arg(ctx(), 0, n[0]);
    set_arg(ctx(), 1, table);
    func_80024208(rdram(), ctx());
    EXPECT_EQ(get(rdram(), volumes, segment_volume::active), 1u);
    EXPECT_EQ(get(rdram(), volumes, segment_volume::end_marker), 0x5678u);
    set_arg(ctx(), 0, n[4]);
    set_arg(ctx(), 1, table);
    func_80024208(rdram(), ctx());
    // Two calls came from the tree and one from the single node with a volume. The node without
    // one added nothing.
    EXPECT_EQ(fakes_.calls_to(graphics::set_up_volume).size(), 3u);
}

TEST_F(CollisionVolumesTest, WorldUpdateAgreesWithADoubleModelOfTheTree) {
    // The fixed seed repeats the same sequence of trees on each run, so a failing round number can
    // be reproduced.
    std::mt19937 random(1122);
    std::uniform_real_distribution<float> offset(-3.0f, 3.0f), turn(-3.1f, 3.1f);
    // root -> (a -> (c), b), root's sibling d; every node a volume with its centre off the node.
    struct Spec {
        Vec3 t, c;
        float yaw;
    };
    for (int round = 0; round < 20; ++round) {
        Spec s[5];
        for (Spec& x : s) x = {{offset(random), offset(random), offset(random)}, {offset(random), 0.0f, offset(random)}, turn(random)};
        uint32_t n[5];
        for (uint32_t k = 0; k < 5; ++k) {
            n[k] = make_node(k, s[k].t, s[k].yaw);
            give_volume(n[k], k, k, 1.0f, s[k].c);
        }
        link(n[0], {n[1], n[2]});
        link(n[1], {n[3]});
        plant_word(n[0] + node::sibling, n[4]);
        // The parent is a bare matrix of twelve floats, not a node, so its elements start at
        // offset 0 instead of 0x04.
        const uint32_t parent = scratch;
        const float pyaw = turn(random);
        const float pm[12] = {std::cos(pyaw), 0, -std::sin(pyaw), 0, 1, 0, std::sin(pyaw), 0, std::cos(pyaw), 5, 1, -7};
        for (uint32_t k = 0; k < 12; ++k) plant_float(parent + 4 * k, pm[k]);
        set_arg(ctx(), 0, parent);
        set_arg(ctx(), 1, n[0]);
        func_80023A1C(rdram(), ctx());

        // The model: a point through each node's own turn and move, up the chain to the parent.
        auto apply = [](double yaw, Vec3 t, double p[3]) {
            // Both x and z are worked out before p is overwritten, since each needs the old values
            // of the other.
            const double cy = std::cos(yaw), sy = std::sin(yaw);
            const double x = p[0] * cy + p[2] * sy, z = -p[0] * sy + p[2] * cy;
            p[0] = x + t.x, p[1] = p[1] + t.y, p[2] = z + t.z;
        };
        // Lists the nodes whose transforms apply to node k, innermost first, up to the -1. Node 3
        // passes through 3, 1 and 0 before the parent. Node 4 is the root's sibling, so it goes
        // straight to the parent and must not pick up the root's transform.
        const int chain[5][4] = {{0, -1}, {1, 0, -1}, {2, 0, -1}, {3, 1, 0, -1}, {4, -1}};
        for (uint32_t k = 0; k < 5; ++k) {
            double p[3] = {s[k].c.x, s[k].c.y, s[k].c.z};
            for (int j = 0; j < 4 && chain[k][j] >= 0; ++j) apply(s[chain[k][j]].yaw, s[chain[k][j]].t, p);
            apply(pyaw, {5, 1, -7}, p);
            const Vec3 w = read_vec3(rdram(), volumes + volume_stride * k + segment_volume::world_centre);
            EXPECT_NEAR(w.x, p[0], 1e-4) << round << " " << k;
            EXPECT_NEAR(w.y, p[1], 1e-4) << round << " " << k;
            EXPECT_NEAR(w.z, p[2], 1e-4) << round << " " << k;
        }
    }
}

TEST_F(CollisionVolumesTest, PlayerQueryMasksAndTheDeepestContact) {
    const uint32_t p = player_at(1, 2), root = make_node(0, {0, 0, 0});
    const uint32_t a = make_node(1, {0, 0, 0}), b = make_node(2, {0, 0, 0}), c = make_node(3, {0, 0, 0});
    link(root, {a, b, c});
    place(p, root, objects, 0.0f, 0.0f);
    give_volume(a, 0, 3 | volume_hit_by_any, 1.0f, {1, 0, 0});
    give_volume(b, 1, 7, 1.0f, {0, 0, 0.5f});              // hit only by queries with 0x200
    give_volume(c, 2, 20 | volume_hit_by_any, 0.0f);      // inactive
    // No parent matrix is given. With the nodes also untransformed, the world centres equal the
    // local ones, which keeps the depths below easy to check.
    set_arg(ctx(), 0, 0u);
    set_arg(ctx(), 1, root);
    func_80023A1C(rdram(), ctx());
    // The query node is outside the player's tree, so the update above did not reach it and its
    // world centre is written by hand.
    const uint32_t query = make_node(5, {0, 0, 0});
    const uint32_t q = give_volume(query, 5, 0, 1.0f);
    write_vec3(rdram(), q + segment_volume::world_centre, {0.0f, 0.0f, 0.0f});
    struct Case {
        uint32_t query_part;
        uint32_t mask;
        float depth;
    };
    // The query has radius 1 at the origin. Part 3 is 1 away, giving 1 + 1 - 1 = 1.0; part 7 is
    // 0.5 away, giving 1.5. Without volume_queries_all part 7 is skipped, so part 3 is the
    // deepest. With it both bits are set and part 7 wins. Part 20 is inactive and never appears.
    const Case cases[] = {{0, 1u << 3, 1.0f}, {volume_queries_all, (1u << 3) | (1u << 7), 1.5f}};
    for (const Case& k : cases) {
        set(rdram(), q, segment_volume::part, k.query_part);
        set_arg(ctx(), 0, p);
        set_arg(ctx(), 1, query);
        func_80023C14(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), k.mask);
        EXPECT_EQ(read_f32(rdram(), best_contact + 0x0C), k.depth);
        EXPECT_EQ(read_u32(rdram(), best_contact + 0x10), k.query_part != 0 ? 1u << 7 : 1u << 3);
    }
    // A query node without an active volume: the all-parts mask, best_contact untouched.
    set(rdram(), q, segment_volume::active, 0u);
    // A depth that no case above produces, so a write to the record would show.
    plant_float(best_contact + 0x0C, 9.0f);
    set_arg(ctx(), 0, p);
    set_arg(ctx(), 1, query);
    func_80023C14(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0xF0000000u);
    EXPECT_EQ(read_f32(rdram(), best_contact + 0x0C), 9.0f);
    // Find by mask: children first, then siblings, then the node itself; no volume never matches.
    const struct {
        // The mask holding both parts 7 and 3 finds b, not a: a hands over to its sibling b before
        // it tests itself. Part 20 is found although its volume is inactive, so this search does
        // not depend on the active word.
        uint32_t mask, found;
    } finds[] = {{1u << 3, a}, {1u << 7, b}, {1u << 20, c}, {(1u << 7) | (1u << 3), b}, {1u << 9, 0}};
    for (const auto& f : finds) {
        set_arg(ctx(), 0, root);
        set_arg(ctx(), 1, f.mask);
        func_80024A48(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), f.found) << std::hex << f.mask;
    }
}

// Two players facing each other, each with volumes on parts that query (0x100) and parts that can
// be hit (0x1000); the pass's entries against a brute-force model over all volume pairs.
TEST_F(CollisionVolumesTest, PairPassAgreesWithBruteForceOverAllVolumePairs) {
    struct Part {
        uint32_t word;
        Vec3 centre;
        float radius;
    };
    const std::vector<Part> parts_a = {
        {0 | volume_queries_players | volume_hit_by_any, {0.5f, 1, 0}, 0.6f},
        {4 | volume_queries_players, {0.9f, 1.5f, 0.2f}, 0.5f},
        {16 | volume_queries_players | volume_queries_all, {0.8f, 0.3f, -0.2f}, 0.4f},
        {15 | volume_queries_players, {0.7f, 1.2f, 0.4f}, 0.5f},
        {11 | volume_hit_by_any, {0.4f, 0.5f, 0.0f}, 0.5f},
        {12 | volume_queries_players, {0.6f, 0.8f, 0.0f}, 0.0f},  // inactive: queries give 0xF0000000
    };
    const std::vector<Part> parts_b = {
        {1 | volume_hit_by_any, {-0.5f, 1, 0}, 0.6f},
        {10 | volume_hit_by_any | volume_queries_players, {-0.6f, 1.4f, 0.1f}, 0.5f},
        {13, {-0.7f, 0.3f, -0.1f}, 0.4f},  // hit only by queries with 0x200
        {14 | volume_hit_by_any, {-3.0f, 3.0f, 0.0f}, 0.2f},
    };
    const uint32_t a = player_at(0, 0), b = player_at(1, 3);
    // Shared by both builds, so the second player's nodes and volumes follow the first player's
    // instead of overwriting them. Volumes take their node's number, which leaves the roots' slots
    // unused.
    uint32_t index = 0;
    auto build = [&](uint32_t p, uint32_t object, const std::vector<Part>& parts, float x) {
        const uint32_t root = make_node(index++, {0, 0, 0});
        std::vector<uint32_t> children;
        for (const Part& part : parts) {
            const uint32_t n = make_node(index, {0, 0, 0});
            give_volume(n, index, part.word, part.radius, part.centre);
            ++index;
            children.push_back(n);
        }
        link(root, children);
        place(p, root, object, x, 0.0f);
        // Element 9 of the object's matrix, its x translation, which place() left at 0. It carries
        // the volumes to the player's position, and world() below adds the same x in the model.
        plant_word(object + 0x28, std::bit_cast<uint32_t>(x));
        return root;
    };
    build(a, objects, parts_a, 0.0f);
    build(b, objects + 0x100, parts_b, 1.2f);
    // The model starts with zeroed masks, and both sides keep masks from one pass to the next, so
    // the game's entries have to start at zero as well.
    for (uint32_t k = 0; k < part_contacts.count; ++k) plant_word(part_contacts.at(k), 0);

    // The model: world centres, then for each ordered pair the querying parts of the first.
    struct World {
        uint32_t word;
        double x, y, z, r;
        bool active;
    };
    auto world = [](const std::vector<Part>& parts, double x) {
        std::vector<World> w;
        for (const Part& p : parts) w.push_back({p.word, p.centre.x + x, p.centre.y, p.centre.z, p.radius, p.radius > 0.0f});
        return w;
    };
    const std::vector<World> wa = world(parts_a, 0.0), wb = world(parts_b, 1.2);
    // Lives across both passes on purpose. An entry changes just when a part with that number is
    // visited, so the second pass still holds the first player's masks for parts such as 4, 12 and
    // 16. They count in its union and groups, which makes the order of the two model_pass calls
    // matter.
    uint32_t model_pc[19] = {};
    auto model_pass = [&](const std::vector<World>& q, const std::vector<World>& h, uint32_t groups[5]) {
        model_pc[0] = 0;  // the root, without a volume, is visited first
        for (const World& v : q) {
            const uint32_t k = v.word & 0xFF;
            if ((v.word & volume_queries_players) == 0) {
                model_pc[k] = 0;
                continue;
            }
            if (!v.active) {
                model_pc[k] = 0xF0000000u;
                continue;
            }
            uint32_t m = 0;
            for (const World& t : h) {
                // A target counts if it is active and either side allows it: the querying part
                // reaches all volumes, or the target can be hit by any query.
                if (!t.active || ((v.word & volume_queries_all) == 0 && (t.word & volume_hit_by_any) == 0)) continue;
                if (std::hypot(v.x - t.x, v.y - t.y, v.z - t.z) < v.r + t.r) m |= 1u << (t.word & 31);
            }
            model_pc[k] = m;
        }
        uint32_t all = 0;
        for (uint32_t k = 0; k < 19; ++k) {
            all |= model_pc[k];
            // Parts 0 to 8 form groups 0 to 2 in threes, parts 9 to 14 are group 4 and part 16 is
            // group 3. Parts 15, 17 and 18 have no group and show up in the union alone.
            const int g = k <= 8 ? static_cast<int>(k / 3) : (k <= 14 ? 4 : (k == 16 ? 3 : -1));
            if (g >= 0) groups[g] |= model_pc[k];
        }
        return all;
    };
    uint32_t groups_ab[5] = {}, groups_ba[5] = {};
    const uint32_t union_ab = model_pass(wa, wb, groups_ab);
    const uint32_t union_ba = model_pass(wb, wa, groups_ba);

    func_80024780(rdram(), ctx());
    // A player keeps one entry per possible opponent, indexed by 6 * team + slot of the other
    // player. The entry starts with the union mask, followed by five groups of 24 bytes whose
    // first word is the mask.
    const uint32_t e_ab = a + player::contact_entries + contact_entry_size * (6 * 1 + 3);
    const uint32_t e_ba = b + player::contact_entries + contact_entry_size * (6 * 0 + 0);
    EXPECT_EQ(read_u32(rdram(), e_ab), union_ab);
    EXPECT_EQ(read_u32(rdram(), e_ba), union_ba);
    // Guards against agreement on empty masks. Part 0 of the first player is at x 0.5 and part 1
    // of the second at -0.5 + 1.2 = 0.7, so they are 0.2 apart with radii adding up to 1.2.
    EXPECT_NE(union_ab & (1u << 1), 0u);
    for (uint32_t g = 0; g < 5; ++g) {
        EXPECT_EQ(read_u32(rdram(), e_ab + 4 + 24 * g), groups_ab[g]) << g;
        EXPECT_EQ(read_u32(rdram(), e_ba + 4 + 24 * g), groups_ba[g]) << g;
    }
    EXPECT_EQ(get(rdram(), a, player::volumes_current), 1u);
    EXPECT_EQ(get(rdram(), b, player::volumes_current), 1u);

    // Apart beyond both reaches plus 3.0: the entry's mask is cleared; off screen: kept.
    vector(b + player::body_position, 7.1f, 0.0f, 0.0f);
    set(rdram(), a, player::screen_side, uint8_t{2});
    func_80024780(rdram(), ctx());
    EXPECT_EQ(read_u32(rdram(), e_ab), union_ab);
    set(rdram(), a, player::screen_side, uint8_t{0});
    // Both reaches are 2.0, so the limit is 2.0 + 2.0 + 3.0 = 7.0 and the bodies at 7.1 are just
    // outside it. Both directions of the pair are cleared.
    func_80024780(rdram(), ctx());
    EXPECT_EQ(read_u32(rdram(), e_ab), 0u);
    EXPECT_EQ(read_u32(rdram(), e_ba), 0u);
}

TEST_F(CollisionVolumesTest, AQueryingPartAboveEighteenQueriesNothingAndWritesNothing) {
    const uint32_t a = player_at(0, 1), b = player_at(0, 2);
    const uint32_t ra = make_node(0, {0, 0, 0}), na = make_node(1, {0, 0, 0}), nb_root = make_node(2, {0, 0, 0}), nb = make_node(3, {0, 0, 0});
    link(ra, {na});
    link(nb_root, {nb});
    // Both query flags are set and the target accepts any query, so the flags cannot be what stops
    // this part; its number 20 is beyond the last entry, 18.
    give_volume(na, 0, 20 | volume_queries_players | volume_queries_all, 1.0f);
    give_volume(nb, 1, 2 | volume_hit_by_any, 1.0f);
    place(a, ra, objects, 0.0f, 0.0f);
    place(b, nb_root, objects + 0x100, 0.5f, 0.0f);
    plant_float(input_clock, 3.25f);
    // Taken after the set-up, so that the planted words do not count as writes of the routine.
    const auto before = snapshot();
    set_arg(ctx(), 0, b);
    set_arg(ctx(), 1, ra);
    set_arg(ctx(), 2, part_contacts.base);
    func_80024570(rdram(), ctx());
    EXPECT_EQ(read_f32(rdram(), input_clock), 3.25f);
    // Only the root without a volume wrote: entry 0's mask (already 0).
    for (const ByteRange& r : written_since(before)) EXPECT_LT(r.address + r.size, part_contacts.at(1)) << std::hex << r.address;
    EXPECT_TRUE(fakes_.calls_to(graphics::volume_contact).empty());
}

TEST_F(CollisionVolumesTest, PuckContactWithABody) {
    const uint32_t p = player_at(0, 3), root = make_node(0, {0, 0, 0}), stick = make_node(1, {0, 0, 0});
    link(root, {stick});
    const uint32_t v = give_volume(stick, 0, 16 | volume_hit_by_any, 0.5f);
    // World axis and centres are planted directly and the volumes are marked as current; no tree
    // update is run in this test. The stick and puck spheres overlap by 0.5 + 0.3 - 0.5 = 0.3.
    vector(v + segment_volume::world_axis, 1.0f, 0.0f, 0.0f);
    place(p, root, objects, 0.0f, 0.0f);
    set(rdram(), p, player::volumes_current, uint8_t{1});
    write_vec3(rdram(), v + segment_volume::world_centre, {0.0f, 0.0f, 0.0f});
    const uint32_t puck_node = make_node(4, {0, 0, 0});
    const uint32_t pv = give_volume(puck_node, 4, 0, 0.3f);
    write_vec3(rdram(), pv + segment_volume::world_centre, {0.5f, 0.0f, 0.0f});
    set(rdram(), puck, puck_record::model_node, puck_node);
    vector(puck + puck_record::position, 0.5f, 0.0f, 0.0f);
    vector(puck + puck_record::velocity, 0.0f, 0.0f, 10.0f);
    plant_game_value(0x800AC810u, 0.25);
    set(rdram(), match_flow::game_clock, 40.0f);

    struct Case {
        const char* what;
        uint8_t holding;
        uint32_t last_player;
        float last_time, reach;
        uint32_t mask;
    };
    // The clock reads 40.0. A touch by this same player 0.1 earlier blocks the contact, while 0.5
    // earlier does not; a touch by another player 0.1 earlier does not block it either. The
    // spheres overlap in every case, so a zero mask comes from the conditions and not from the
    // geometry.
    const Case cases[] = {
        {"holding the puck", 1, 0, 0.0f, 2.0f, 0},
        {"just touched", 0, p, 39.9f, 2.0f, 0},
        {"out of reach", 0, 0, 0.0f, -2.6f, 0},
        {"another touched it", 0, player_at(1, 0), 39.9f, 2.0f, 1u << 16},
        {"long enough ago", 0, p, 39.5f, 2.0f, 1u << 16},
    };
    for (const Case& c : cases) {
        set(rdram(), p, simulation::players::player::has_puck, c.holding);
        set(rdram(), p, player::reach_radius, c.reach);
        set(rdram(), puck, puck_record::cleared_word, c.last_player);
        set(rdram(), puck, puck_record::contact_time, c.last_time);
        set(rdram(), puck, puck_record::flags, 0xFu);
        // Last player, contact time and flags are set again for each case because a contact
        // overwrites them.
        set_arg(ctx(), 0, p);
        func_80024AF4(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.mask) << c.what;
        if (c.mask == 0) continue;
        EXPECT_EQ(read_u32(rdram(), puck + puck_record::contact), 1u << 16) << c.what;
        // Rows: (-v x a) normalised, a x row 0, a: with v along +z and a along +x the normal
        // (row 1) points back against the velocity.
        const float frame[9] = {0, -1, 0, 0, 0, -1, 1, 0, 0};
        // Row 0 is (0, 0, -1) x (1, 0, 0) = (0, -1, 0), and row 1 is (1, 0, 0) x (0, -1, 0) = (0,
        // 0, -1). The speed of 10 drops out when row 0 is normalised.
        for (uint32_t k = 0; k < 9; ++k) EXPECT_NEAR(at(puck + puck_record::contact + 4 + 4 * k), frame[k], 1e-6) << k;
        // The stored point is at the puck's own x of 0.5, not at the midpoint 0.25 that the pair
        // test reports.
        EXPECT_EQ(at(puck + puck_record::contact + board_contact::point), 0.5f);
        EXPECT_EQ(get(rdram(), puck, puck_record::cleared_word), p);
        EXPECT_EQ(get(rdram(), puck, puck_record::contact_time), 40.0f);
        EXPECT_EQ(get(rdram(), puck, puck_record::flags), 0x7u);
    }
}

TEST_F(CollisionVolumesTest, ClosestPointOnAHorizontalSegmentIgnoresHeight) {
    const uint32_t pa = scratch, pb = scratch + 0x10, pp = scratch + 0x20, out = scratch + 0x30;
    vector(pa, 0.0f, 1.0f, 0.0f);
    vector(pb, 10.0f, 5.0f, 0.0f);
    struct Case {
        Vec3 p, closest;
        float distance;
    };
    // Distances are measured in x and z alone: the first point is 8 above A and still 3.0 away.
    // The height of the result is A's 1 along the segment and becomes B's 5 just when the point is
    // clamped to B.
    const Case cases[] = {
        {{-3, 9, 0}, {0, 1, 0}, 3.0f},    // before A: A
        {{14, 0, 0}, {10, 5, 0}, 4.0f},   // beyond B: B
        {{4, -7, 2}, {4, 1, 0}, 2.0f},    // in between: at A's height
        {{0, 0, -6}, {0, 1, 0}, 6.0f},
    };
    for (const Case& c : cases) {
        vector(pp, c.p.x, c.p.y, c.p.z);
        set_arg(ctx(), 0, pp);
        set_arg(ctx(), 1, pa);
        set_arg(ctx(), 2, pb);
        set_arg(ctx(), 3, out);
        func_80024290(rdram(), ctx());
        const Vec3 o = read_vec3(rdram(), out);
        EXPECT_EQ(o.x, c.closest.x) << c.p.x;
        EXPECT_EQ(o.y, c.closest.y) << c.p.x;
        EXPECT_EQ(o.z, c.closest.z) << c.p.x;
        EXPECT_EQ(float_result(ctx()), c.distance) << c.p.x;
    }
    // The plain distance between two points follows the same rule: 99 units of height difference
    // do not count, leaving 3.0.
    vector(pp, 3.0f, 100.0f, 0.0f);
    set_arg(ctx(), 0, pa);
    set_arg(ctx(), 1, pp);
    func_80024718(rdram(), ctx());
    EXPECT_EQ(float_result(ctx()), 3.0f);
}

TEST_F(CollisionVolumesTest, MergeCopiesIntoAnEmptyGroupElseJoinsMasksAndKeepsTheDeeper) {
    const uint32_t s = scratch, t = scratch + 0x40;
    // A group is 24 bytes: the mask of parts hit, the bit of the deepest one, its depth and its
    // contact vector. The source is filled with 1.0 and the target with 2.0, so the vector tells
    // which side won.
    auto group = [&](uint32_t g, uint32_t mask, uint32_t bit, float depth, float x) {
        plant_word(g, mask);
        plant_word(g + 4, bit);
        plant_float(g + 8, depth);
        vector(g + 12, x, x, x);
    };
    const struct {
        uint32_t t_mask;
        float t_depth, s_depth;
        uint32_t mask, bit;
        float depth, x;
    } cases[] = {
        {0, 5.0f, 1.0f, 0x10, 0x10, 1.0f, 1.0f},       // empty target: all of the source
        {0x3, 1.0f, 2.0f, 0x13, 0x10, 2.0f, 1.0f},      // deeper source wins
        {0x3, 2.0f, 2.0f, 0x13, 0x2, 2.0f, 2.0f},       // equal depth: the target stays
    };
    for (const auto& c : cases) {
        // In the first case the target's depth of 5.0 is greater than the source's 1.0, yet the
        // source is taken: with an empty mask the old depth means nothing.
        group(s, 0x10, 0x10, c.s_depth, 1.0f);
        group(t, c.t_mask, 0x2, c.t_depth, 2.0f);
        set_arg(ctx(), 0, s);
        set_arg(ctx(), 1, t);
        func_80024494(rdram(), ctx());
        EXPECT_EQ(read_u32(rdram(), t), c.mask);
        EXPECT_EQ(read_u32(rdram(), t + 4), c.bit);
        EXPECT_EQ(at(t + 8), c.depth);
        // Checks the last component of the vector, so a copy that ended too early would be
        // noticed.
        EXPECT_EQ(at(t + 20), c.x);
    }
}

TEST_F(CollisionVolumesTest, PlayerVolumesUpdateOnlyInPlayAndOnScreenUnlessAGoalie) {
    // The root is moved by 2 in x, so an update changes the world centre from the planted 0 to 2.0
    // and a skipped one leaves it at 0.
    const uint32_t p = player_at(1, 5), root = make_node(0, {2, 0, 0});
    const uint32_t v = give_volume(root, 0, 0, 1.0f);
    place(p, root, objects, 0.0f, 0.0f);
    const struct {
        uint8_t control, side, updated;
    } cases[] = {{control_none, 0, 0}, {control_boxed, 0, 0}, {control_computer, 1, 0}, {control_goalie, 1, 1}, {control_human, 0, 1}};
    for (const auto& c : cases) {
        set(rdram(), p, player::control, c.control);
        set(rdram(), p, player::screen_side, c.side);
        set(rdram(), p, player::volumes_current, uint8_t{0});
        write_vec3(rdram(), v + segment_volume::world_centre, {0.0f, 0.0f, 0.0f});
        // This routine takes the player in register 16 instead of the first argument register, and
        // the address must be sign-extended as a 32-bit value held in a 64-bit register.
        ctx()->r16 = sign_extend(p);
        func_800246B8(rdram(), ctx());
        EXPECT_EQ(get(rdram(), p, player::volumes_current), c.updated) << int(c.control);
        EXPECT_EQ(at(v + segment_volume::world_centre), c.updated != 0 ? 2.0f : 0.0f) << int(c.control);
    }
}

TEST_F(CollisionVolumesTest, SweptPuckVolumeStretchesAlongTheFrameMotion) {
    const uint32_t puck_node = make_node(0, {0, 0, 0});
    const uint32_t v = give_volume(puck_node, 0, 0, 0.25f);
    set(rdram(), puck, puck_record::model_node, puck_node);
    vector(puck + puck_record::body_velocity, 0.0f, 0.0f, 60.0f);
    set(rdram(), kernel::frame_time, 0.05f);
    func_80024E6C(rdram(), ctx());
    // The puck moves 60 * 0.05 = 3.0 along z in the frame. The axis becomes the unit direction of
    // that motion in place of the planted y axis, and the reach grows to 0.25 + 3.0 = 3.25.
    EXPECT_EQ(at(v + segment_volume::local_axis + 8), 1.0f);
    EXPECT_EQ(get(rdram(), v, segment_volume::reach), 3.25f);
    // The velocity is an input here and must come through unscaled by the frame time.
    EXPECT_EQ(at(puck + puck_record::body_velocity + 8), 60.0f);
}

} // namespace
} // namespace brelk::test::collision_volumes_test
