// Fixture of the match simulation's tests: the game's function table in the function map, player
// records in their team slots, the puck's model node, the rink, the tuning record, the match
// state and clock, vector and matrix plants, and working stand-ins for the graphics maths.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

namespace brelk::test {

class SimulationTest : public GameTest {
public:
    // Scratch areas of the tests: model nodes, held-object words, the tuning record and other
    // records live here, away from the game's own globals and the guest stack.
    static constexpr uint32_t node_area = 0x80200000;      // one 0x100-byte model node per player
    static constexpr uint32_t held_word_area = 0x80210000;  // one held-object word per player
    static constexpr uint32_t puck_node = 0x80220000;
    static constexpr uint32_t tuning_area = 0x80230000;
    static constexpr uint32_t scratch = 0x80240000;        // free for a test's own records
    static constexpr uint32_t root_record = 0x802F0000;    // the scene root's instance (display 0x7F)

protected:

    // Registers the game's functions, installs the fakes, names the scene root and starts in
    // play at a clock of 100.0 s.
    SimulationTest();

    // The match state and clock.
    void set_game_state(int32_t state);
    void set_match_mode(int16_t mode);
    void set_clock(float seconds);
    float clock() const;

    // A player in its team slot: team, slot, opposing team, control, no user and no pass
    // receiver, a model node of its own (display handle 0x100 + 6 * team + slot) at the origin
    // with the identity orientation, a held-object word, no animation state, and its last
    // possession change long past. Returns the record.
    uint32_t plant_player(uint32_t team, uint32_t slot, uint8_t control);
    static uint32_t player(uint32_t team, uint32_t slot) { return game::simulation::players::player_at(team, slot); }
    static uint32_t model_node_of(uint32_t team, uint32_t slot) { return node_area + 0x100 * (6 * team + slot); }
    static uint32_t held_word_of(uint32_t team, uint32_t slot) { return held_word_area + 4 * (6 * team + slot); }

    // The puck's model node (display handle 0x50, mesh handle 0x51), named by the puck record.
    void plant_puck_model();
    // Puts the puck in a holder's possession as the give routine leaves it.
    void plant_holder(uint32_t holder);

    // The rink's half width (x) and half length (z).
    void plant_rink(float half_width, float half_length);
    // The tuning record at tuning_area, named by the tuning pointer; returns its address.
    uint32_t plant_tuning();
    void set_tuning(game::Field<float> field, float value);

    // Floats, vectors and matrices at guest addresses.
    void plant_vec3(uint32_t address, game::Vec3 v);
    game::Vec3 vec3(uint32_t address) const;
    void plant_matrix(uint32_t address, const std::array<float, 9>& m);
    void plant_identity(uint32_t address);
    std::array<float, 9> matrix(uint32_t address) const;
    float f32(uint32_t address) const { return game::read_f32(rdram(), address); }
    uint32_t u32(uint32_t address) const { return game::read_u32(rdram(), address); }

    // The guest bytes written since `before` that lie outside every one of `allowed`, as ranges:
    // empty when a routine wrote nothing but the fields a test names (whose values it checks).
    std::vector<ByteRange> writes_outside(const GuestSnapshot& before, const std::vector<ByteRange>& allowed) const;

    // Working stand-ins for the graphics maths the puck code calls: copy, the two matrix
    // products, scaling, the approximate length (exact here), and the two normalisations.
    void fake_matrix_maths();
    // Working stand-ins for the angle maths: the heading of (x, z), wrapped sums and differences,
    // the dot product, the sine, the square root and the third-row dot.
    void fake_angle_maths();
};

} // namespace brelk::test
