// Shared set-up of the progress-code tests: a user whose team data record the codes carry, the
// game's code tables and a random record of each kind.
#pragma once
#include <array>
#include <cstdint>
#include <random>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
zirera_func_t func_80051460, func_800514DC, func_80051578, func_80051EB8, func_80051F54, func_80051FC8;
}

namespace brelk::test {

using ProgressRecord = std::array<uint8_t, 64>;

class ProgressCodeTest : public GameTest {
protected:
    static constexpr uint32_t user = 2;
    static constexpr uint32_t team = 1;
    static constexpr uint32_t data = 0x80250000;
    static constexpr int8_t team_id = 0x17;

    ProgressCodeTest() {
        using namespace brelk::game;
        load_game_code();
        set(rdram(), front_end::series_user, static_cast<uint16_t>(user));
        set(rdram(), simulation::user_table.at(user), simulation::user_record::team, static_cast<int8_t>(team));
        set(rdram(), players::team_table.at(team), players::team::team_data, data);
        set(rdram(), players::team_table.at(team), players::team::team_id, team_id);
        // Decoding: 29 distinct bytes. Encoding: bytes 0-15 of the table give codes 0-15, bytes
        // 16-28 codes 3-15, so entries 0-7 carry table bytes 0-15 and entries 8-15 bytes 16-28.
        for (uint32_t i = 0; i < 29; ++i) {
            decoding_[i] = static_cast<uint8_t>(0x40 + 3 * i);
            plant_game_value(players::code_decoding_table + i, decoding_[i]);
        }
        for (uint32_t b = 0; b < 256; ++b) encoding_[b] = static_cast<uint8_t>(b % 16);
        for (uint32_t i = 0; i < 29; ++i) encoding_[decoding_[i]] = static_cast<uint8_t>(i < 16 ? i : i - 13);
        for (uint32_t b = 0; b < 256; ++b) plant_game_value(players::code_encoding_table + b, encoding_[b]);
    }

    void mode(int16_t m) { set(rdram(), game::match_flow::match_state, game::match_flow::match::kind, m); }
    void put_record(const ProgressRecord& r) {
        for (uint32_t i = 0; i < r.size(); ++i) game::write_u8(rdram(), data + i, r[i]);
    }
    ProgressRecord record() const {
        ProgressRecord r{};
        for (uint32_t i = 0; i < r.size(); ++i) r[i] = game::read_u8(rdram(), data + i);
        return r;
    }
    uint32_t length() const { return game::get(rdram(), game::players::progress_code_length); }
    uint8_t symbol(uint32_t i) const { return game::read_u8(rdram(), game::players::progress_code_symbols + i); }
    void encode() { func_80051FC8(rdram(), ctx()); }
    uint32_t decode() {
        game::set_arg(ctx(), 0, user);
        func_80051578(rdram(), ctx());
        return game::result_u32(ctx());
    }

    // A random record of the kind, its list `m` bytes long for kinds 1 and 2 (24 without an end).
    ProgressRecord random_record(uint32_t kind, uint32_t m = 0) {
        ProgressRecord r{};
        for (auto& b : r) b = static_cast<uint8_t>(random_());
        if (kind <= 2) {
            for (uint32_t i = 0; i < 24; ++i)
                if ((r[i] & 3) == 3) r[i] = static_cast<uint8_t>(r[i] & ~1u);
            if (m >= 1 && m <= 24) r[m - 1] |= 3;
        } else if (kind == 4) {
            for (uint32_t i = 0; i < 16; ++i) r[0x18 + i] = decoding_[i < 8 ? random_() % 16 : 16 + random_() % 13];
        }
        r[0x28] = static_cast<uint8_t>(kind);
        return r;
    }

    std::mt19937 random_{0x5EED};
    std::array<uint8_t, 29> decoding_{};
    std::array<uint8_t, 256> encoding_{};
};

} // namespace brelk::test
