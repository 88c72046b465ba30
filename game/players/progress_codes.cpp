// Progress codes: a team's progress through the longer modes as a short code of 5-bit symbols
// that the player writes down and types in again. The encoder packs the fields the mode needs,
// appends a checksum and scrambles; the decoder unscrambles, checks and unpacks into the team data
// record of a signed-in user.
#include <array>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "match_flow/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::players;
namespace tdr = brelk::game::players::team_data_record;

namespace {

using Symbols = std::array<uint8_t, progress_code_capacity>;
using Record = std::array<uint8_t, tdr::size>;

constexpr uint32_t list_end_bits = 3;
constexpr uint32_t max_list_bytes = 20;  // the longest list a code of 40 symbols carries
constexpr uint32_t header_symbols = 5;
constexpr uint32_t kind_3_data_symbols = 10;
constexpr uint32_t kind_4_data_symbols = 22;
constexpr uint32_t kind_4_code_symbols = 13;  // sixteen 4-bit codes and one bit
constexpr uint32_t second_half_offset = 13;   // codes of entries 8-15 decode from table entry v + 13

uint32_t bits(uint32_t value, uint32_t low, uint32_t count) { return (value >> low) & ((1u << count) - 1u); }

uint32_t list_symbols(uint32_t m) { return (8 * m + 4) / 5; }

// The list length m: the bytes up to and including the first end byte, 24 when none ends it.
uint32_t list_length(const Record& r) {
    for (uint32_t i = 0; i < tdr::list_size; ++i) {
        if ((r[i] & list_end_bits) == list_end_bits) return i + 1;
    }
    return tdr::list_size;
}

// Writes `count` bits, most significant first, into consecutive 5-bit symbols from bit `at`.
class BitWriter {
public:
    BitWriter(Symbols& s, uint32_t first) : s_(s), at_(5 * first) {}
    void put(uint32_t value, uint32_t count) {
        for (uint32_t k = count; k-- > 0;) {
            const uint32_t symbol = at_ / 5;
            if (symbol < s_.size() && ((value >> k) & 1u) != 0) s_[symbol] |= static_cast<uint8_t>(1u << (4 - at_ % 5));
            ++at_;
        }
    }

private:
    Symbols& s_;
    uint32_t at_;
};

// Reads bits back in the same order; symbols past the buffer read as zeros.
class BitReader {
public:
    BitReader(const Symbols& s, uint32_t first) : s_(s), at_(5 * first) {}
    uint32_t get(uint32_t count) {
        uint32_t value = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t symbol = at_ / 5;
            const uint32_t bit = symbol < s_.size() ? (s_[symbol] >> (4 - at_ % 5)) & 1u : 0u;
            value = (value << 1) | bit;
            ++at_;
        }
        return value;
    }

private:
    const Symbols& s_;
    uint32_t at_;
};

Symbols read_symbols(const uint8_t* rdram) {
    Symbols s{};
    for (uint32_t i = 0; i < s.size(); ++i) s[i] = read_u8(rdram, progress_code_symbols + i);
    return s;
}

void write_symbols(uint8_t* rdram, const Symbols& s) {
    for (uint32_t i = 0; i < s.size(); ++i) write_u8(rdram, progress_code_symbols + i, s[i]);
}

Record read_record(const uint8_t* rdram, uint32_t address) {
    Record r{};
    for (uint32_t i = 0; i < r.size(); ++i) r[i] = read_u8(rdram, address + i);
    return r;
}

// The team data record of a user's team, and the team's id.
uint32_t team_of_user(const uint8_t* rdram, uint32_t user) {
    const int8_t team = get(rdram, simulation::user_table.at(user), simulation::user_record::team);
    return team_table.at(static_cast<uint32_t>(static_cast<int32_t>(team)));
}

uint32_t half_38(const Record& r) { return (static_cast<uint32_t>(r[0x38]) << 8) | r[0x39]; }

// The layouts before the checksum; each returns the symbol count, 0 when the record does not fit.
uint32_t encode_list(const Record& r, uint32_t team_id, Symbols& s) {
    const uint32_t m = list_length(r);
    if (m > max_list_bytes) return 0;
    const uint32_t h = half_38(r);
    const uint32_t last = r[0x3F];
    s[0] = static_cast<uint8_t>(bits(r[0x28] - 1u, 0, 2) | bits(h, 0, 3) << 2);
    s[1] = static_cast<uint8_t>(bits(h, 3, 5));
    s[2] = static_cast<uint8_t>(bits(h, 8, 5));
    s[3] = static_cast<uint8_t>(bits(last, 0, 2) | bits(h, 13, 3) << 2);
    s[4] = static_cast<uint8_t>(bits(team_id, 0, 5));
    const uint32_t count = list_symbols(m);
    BitWriter out(s, header_symbols);
    // The last symbol's spare bits come from the bytes after the list.
    const uint32_t total_bits = 5 * count;
    for (uint32_t i = 0; 8 * i < total_bits; ++i) {
        const uint32_t take = total_bits - 8 * i < 8 ? total_bits - 8 * i : 8;
        out.put(r[i] >> (8 - take), take);
    }
    const uint32_t n = header_symbols + count + 1;
    s[n - 1] = static_cast<uint8_t>(bits(last, 2, 3) << 2);
    return n;
}

uint32_t encode_kind_3(const Record& r, uint32_t team_id, Symbols& s) {
    const bool first = r[0x2D] != 0;
    s[0] = static_cast<uint8_t>(bits(r[0x28] - 1u, 0, 2) | bits(r[0x29], 0, 2) << 2 | (first ? 0x10u : 0u));
    s[1] = static_cast<uint8_t>(bits(r[0x2A], 0, 2) | bits(r[0x2B], 0, 3) << 2);
    s[2] = static_cast<uint8_t>(bits(r[0x2C], 0, 5));
    s[3] = static_cast<uint8_t>(bits(first ? r[0x2D] : r[0x2E], 0, 5));
    s[4] = static_cast<uint8_t>(bits(r[0x2F], 0, 5));
    s[5] = static_cast<uint8_t>(bits(r[0x30], 0, 5));
    s[6] = static_cast<uint8_t>(bits(r[0x31], 0, 5));
    s[7] = static_cast<uint8_t>(bits(team_id, 0, 5));
    s[8] = static_cast<uint8_t>(bits(r[0x3F], 0, 5));
    s[9] = static_cast<uint8_t>(bits(r[0x2F], 5, 1) << 4 | bits(r[0x30], 5, 1) << 3 | bits(r[0x31], 5, 1) << 2);
    return kind_3_data_symbols;
}

uint32_t encode_kind_4(const uint8_t* rdram, const Record& r, uint32_t team_id, Symbols& s) {
    const uint32_t h = half_38(r);
    s[0] = static_cast<uint8_t>(bits(r[0x28] - 1u, 0, 2) | bits(r[0x3C], 0, 2) << 2 | bits(r[0x3D], 0, 1) << 4);
    s[1] = static_cast<uint8_t>(bits(r[0x3B], 0, 4) | bits(r[0x3D], 1, 1) << 4);
    s[2] = static_cast<uint8_t>(bits(r[0x2A], 0, 2) | bits(h, 0, 3) << 2);
    s[3] = static_cast<uint8_t>(bits(h, 3, 5));
    s[4] = static_cast<uint8_t>(bits(h, 8, 5));
    s[5] = static_cast<uint8_t>(bits(r[0x3F], 0, 2) | bits(h, 13, 3) << 2);
    s[6] = static_cast<uint8_t>(r[0x2D] != 0 ? 0x10u + bits(r[0x2D], 0, 4) : bits(r[0x2E], 0, 4));
    s[7] = static_cast<uint8_t>(bits(team_id, 0, 5));
    BitWriter out(s, 8);
    for (uint32_t i = 0; i < 16; ++i) out.put(read_u8(rdram, code_encoding_table + r[tdr::codes + i]), 4);
    out.put(bits(r[0x3B], 7, 1), 1);
    s[21] = static_cast<uint8_t>(bits(r[0x3F], 2, 3) << 2);
    return kind_4_data_symbols;
}

// The symbol count the decoded fields imply and the unpacked record; false when the list has no
// end byte within its 24 bytes.
bool decode_list(const Symbols& s, Record& r, uint32_t& expected) {
    BitReader in(s, header_symbols);
    uint32_t m = 0;
    bool closed = false;
    while (m < tdr::list_size && !closed) {
        const uint8_t b = static_cast<uint8_t>(in.get(8));
        r[m++] = b;
        closed = (b & list_end_bits) == list_end_bits;
    }
    if (!closed) return false;
    for (uint32_t i = m; i < tdr::list_size; ++i) r[i] = 0xFF;
    const uint32_t last = header_symbols + list_symbols(m);
    const uint32_t h = bits(s[0], 2, 3) | s[1] << 3 | s[2] << 8 | bits(s[3], 2, 3) << 13;
    r[0x38] = static_cast<uint8_t>(h >> 8);
    r[0x39] = static_cast<uint8_t>(h);
    r[0x3F] = static_cast<uint8_t>(bits(s[3], 0, 2) | (last < s.size() ? s[last] & 0x1Cu : 0u));
    r[0x3E] = s[4];
    expected = last + 2;
    return true;
}

void decode_kind_3(const Symbols& s, Record& r) {
    r[0x29] = static_cast<uint8_t>(bits(s[0], 2, 2));
    r[0x2A] = static_cast<uint8_t>(bits(s[1], 0, 2));
    r[0x2B] = static_cast<uint8_t>(bits(s[1], 2, 3));
    r[0x2C] = s[2];
    const bool first = bits(s[0], 4, 1) != 0;
    r[0x2D] = first ? s[3] : 0;
    r[0x2E] = first ? 0 : s[3];
    r[0x2F] = static_cast<uint8_t>(s[4] | bits(s[9], 4, 1) << 5);
    r[0x30] = static_cast<uint8_t>(s[5] | bits(s[9], 3, 1) << 5);
    r[0x31] = static_cast<uint8_t>(s[6] | bits(s[9], 2, 1) << 5);
    r[0x3E] = s[7];
    r[0x3F] = s[8];
}

void decode_kind_4(const uint8_t* rdram, const Symbols& s, Record& r) {
    r[0x3C] = static_cast<uint8_t>(bits(s[0], 2, 2));
    r[0x2A] = static_cast<uint8_t>(bits(s[2], 0, 2));
    const uint32_t h = bits(s[2], 2, 3) | s[3] << 3 | s[4] << 8 | bits(s[5], 2, 3) << 13;
    r[0x38] = static_cast<uint8_t>(h >> 8);
    r[0x39] = static_cast<uint8_t>(h);
    const bool first = bits(s[6], 4, 1) != 0;
    r[0x2D] = static_cast<uint8_t>(first ? bits(s[6], 0, 4) : 0u);
    r[0x2E] = static_cast<uint8_t>(first ? 0u : bits(s[6], 0, 4));
    r[0x3E] = s[7];
    BitReader in(s, 8);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t v = in.get(4);
        r[tdr::codes + i] = read_u8(rdram, code_decoding_table + v + (i < 8 ? 0u : second_half_offset));
    }
    r[0x3B] = static_cast<uint8_t>(bits(s[1], 0, 4) | in.get(1) << 7);
    r[0x3D] = static_cast<uint8_t>(bits(s[0], 4, 1) | bits(s[1], 4, 1) << 1);
    r[0x3F] = static_cast<uint8_t>(bits(s[5], 0, 2) | (s[21] & 0x1Cu));
}

// The symbols the scrambler runs over: never past the buffer.
uint32_t scrambled_count(const uint8_t* rdram) {
    const uint32_t n = get(rdram, progress_code_length);
    return n < progress_code_capacity ? n : progress_code_capacity;
}

} // namespace

extern "C" {

// 1 when the checksum of the code holds.
void func_80051460(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t n = get(rdram, progress_code_length);
    if (n < 2 || n > progress_code_capacity) return set_result(ctx, 0u);
    const Symbols s = read_symbols(rdram);
    uint32_t sum = s[n - 2] & 0x1Cu;
    for (uint32_t i = 0; i + 2 < n; ++i) sum += s[i];
    set_result(ctx, (sum & 0x7Fu) == (s[n - 2] & 3u) + 4u * s[n - 1] ? 1u : 0u);
}

// Unscrambles the code in place.
void func_800514DC(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    uint32_t key = code_scramble_seed;
    uint32_t addend = code_scramble_addend;
    for (uint32_t i = 0, n = scrambled_count(rdram); i < n; ++i) {
        const uint32_t scrambled = read_u8(rdram, progress_code_symbols + i);
        write_u8(rdram, progress_code_symbols + i, static_cast<uint8_t>(((scrambled - addend) & 31u) ^ key));
        key = scrambled;
        addend = (addend + code_scramble_step) & 31u;
    }
}

// Decodes the code into the team data record of the user's team; 1 when valid. Only a valid code
// is written: a refused one leaves the record as it was.
void func_80051578(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t user = arg_u32(ctx, 0);
    const uint32_t address = get(rdram, team_of_user(rdram, user), team::team_data);
    call_address(rdram, ctx, unscramble_code);
    const Symbols s = read_symbols(rdram);
    Record r = read_record(rdram, address);
    const uint32_t kind = bits(s[0], 0, 2) + 1;
    r[0x28] = static_cast<uint8_t>(kind);
    uint32_t expected = 0;
    bool readable = true;
    if (kind <= 2) {
        readable = decode_list(s, r, expected);
    } else if (kind == 3) {
        decode_kind_3(s, r);
        expected = kind_3_data_symbols + 1;
    } else {
        decode_kind_4(rdram, s, r);
        expected = kind_4_data_symbols + 1;
    }
    const uint32_t n = get(rdram, progress_code_length);
    const bool valid = readable && n == expected && call_with(rdram, ctx, code_checksum_valid) != 0;
    if (valid) {
        for (uint32_t i = 0; i < r.size(); ++i) write_u8(rdram, address + i, r[i]);
    }
    set_result(ctx, valid ? 1u : 0u);
}

// Scrambles the code in place.
void func_80051EB8(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    uint32_t key = code_scramble_seed;
    uint32_t addend = code_scramble_addend;
    for (uint32_t i = 0, n = scrambled_count(rdram); i < n; ++i) {
        const uint32_t plain = read_u8(rdram, progress_code_symbols + i);
        const uint32_t scrambled = ((plain ^ key) + addend) & 31u;
        write_u8(rdram, progress_code_symbols + i, static_cast<uint8_t>(scrambled));
        key = scrambled;
        addend = (addend + code_scramble_step) & 31u;
    }
}

// Appends the checksum: its bits 0-1 into the last symbol, bits 2-6 as a symbol of their own.
void func_80051F54(uint8_t* rdram, zirera_context* ctx) {
    (void)ctx;
    const uint32_t n = get(rdram, progress_code_length);
    if (n == 0 || n >= progress_code_capacity) return;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += read_u8(rdram, progress_code_symbols + i);
    const uint32_t last = progress_code_symbols + n - 1;
    write_u8(rdram, last, static_cast<uint8_t>((read_u8(rdram, last) & ~3u) | bits(sum, 0, 2)));
    write_u8(rdram, progress_code_symbols + n, static_cast<uint8_t>(bits(sum, 2, 5)));
    set(rdram, progress_code_length, static_cast<uint8_t>(n + 1));
}

// Builds the code of the series user's team for the current mode.
void func_80051FC8(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t team = team_of_user(rdram, get(rdram, front_end::series_user));
    const Record r = read_record(rdram, get(rdram, team, team::team_data));
    const uint32_t team_id = static_cast<uint32_t>(static_cast<int32_t>(get(rdram, team, team::team_id)));
    Symbols s{};
    uint32_t n = 0;
    bool carried = true;
    switch (get(rdram, match_flow::match_state, match_flow::match::kind)) {
    case 1:
    case 2: n = encode_list(r, team_id, s); break;
    case 3: n = encode_kind_3(r, team_id, s); break;
    case 4: n = encode_kind_4(rdram, r, team_id, s); break;
    default: carried = false; break;
    }
    write_symbols(rdram, s);
    if (carried) {
        set(rdram, progress_code_length, static_cast<uint8_t>(n));
        call_address(rdram, ctx, append_code_checksum);
    }
    call_address(rdram, ctx, scramble_code);
}

} // extern "C"
