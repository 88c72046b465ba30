// The stream encoders and the league block.
#include "cartridge/streams.hpp"

#include <algorithm>
#include <bit>

#include "cartridge/cartridge.hpp"
#include "mode_screens/services.hpp"

namespace brelk::cartridge {

namespace {

namespace league = brelk::game::mode_screens;

// Checks the length before copying, so a text that is too long throws with nothing written. No
// terminator or padding is added: a short text relies on the zero-filled buffer of
// league_block_bytes, and one of exactly room bytes fills its field with no zero after it.
void put_text(std::vector<uint8_t>& out, std::size_t at, const std::string& text, std::size_t room) {
    if (text.size() > room) {
        throw CartridgeError("\"" + text + "\" does not fit its " + std::to_string(room) + "-byte field");
    }
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Big-endian, high byte first, whatever the host's order: 0x1234 is stored as 12 34.
void put_u16(std::vector<uint8_t>& out, std::size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

void put_u32(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

} // namespace

// Uses no copies, so eight input bytes cost nine. Ten bytes become FF and eight literals, 03 and
// two literals, then the marker 00 00: 14 bytes in all.
std::vector<uint8_t> literal_stream(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::size_t group = std::min<std::size_t>(8, bytes.size() - i);
        // One flag bit per literal; a short last group's next item (flag bit 0) is the end marker.
        out.push_back(static_cast<uint8_t>((1u << group) - 1u));
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                   bytes.begin() + static_cast<std::ptrdiff_t>(i + group));
        if (group < 8) {
            out.push_back(0);
            out.push_back(0);
            return out;
        }
    }
    // Reached when the size is a multiple of 8, zero included. The last flag byte is then used up,
    // so the end marker needs a new one, whose bit 0 is clear, before its two zero bytes.
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Encodes bytes in the stream format, greedily, with references only to ring positions that the
// stream itself has written (position 0 included), so that decoding never depends on old ring
// data. Candidates are kept per byte value; a full-length match ends the search.
std::vector<uint8_t> lzss_stream(const std::vector<uint8_t>& input) {
    // A copy's length is stored as length - 2 in four bits, so 17 (stored as 15) is the most a
    // pair can hold.
    constexpr std::size_t longest = 17;
    std::vector<uint8_t> out;
    std::vector<uint8_t> ring_bytes(4096, 0);
    std::vector<bool> written(4096, false);
    // The written ring positions that hold each byte value (stale entries are dropped lazily).
    std::vector<std::vector<uint16_t>> positions(256);
    // Ring position 0 counts as a written zero and output starts at 1. Input 00 00 00 can thus
    // open with a three-byte copy from position 0, giving 00 01 00 and the marker 00 00.
    written[0] = true;
    positions[0].push_back(0);
    uint32_t w = 1;
    std::size_t flag_at = 0;
    // Starting at 8 makes the first begin_item open a flag byte, even for empty input.
    int items = 8;
    // Must run before an item's bytes are pushed, as the flag byte goes ahead of its eight items.
    // It keeps an index rather than a pointer because out may reallocate as it grows.
    auto begin_item = [&] {
        if (items == 8) {
            flag_at = out.size();
            out.push_back(0);
            items = 0;
        }
    };
    auto match_length = [&](uint32_t p, std::size_t k) {
        std::size_t n = 0;
        for (; n < longest && k + n < input.size(); ++n) {
            const uint32_t pos = (p + static_cast<uint32_t>(n)) & 0xFFF;
            const uint32_t ahead = (pos - w) & 0xFFF;
            uint8_t byte;
            // A copy may run into bytes that it has itself produced. With p = w - 1 and n = 1, pos
            // is w and ahead is 0, so the byte is input[k], which the decoder has just put there.
            // This lets one earlier byte start a long run.
            if (ahead < n) {
                byte = input[k + ahead];
            } else if (written[pos]) {
                byte = ring_bytes[pos];
            } else {
                break;
            }
            if (byte != input[k + n]) break;
        }
        return n;
    };
    std::size_t k = 0;
    while (k < input.size()) {
        std::size_t best = 0;
        uint32_t best_p = 0;
        std::vector<uint16_t>& candidates = positions[input[k]];
        for (std::size_t c = 0; c < candidates.size();) {
            const uint32_t p = candidates[c];
            // The position was overwritten with another value since it was listed. The last
            // candidate takes its slot and c stays put, so the moved one is examined next; the
            // order of candidates doesn't matter for correctness.
            if (ring_bytes[p] != input[k]) {
                candidates[c] = candidates.back();
                candidates.pop_back();
                continue;
            }
            ++c;
            const std::size_t n = match_length(p, k);
            // A two-byte copy from position 0 would read as the end marker.
            if (n > best && !(p == 0 && n == 2)) {
                best = n;
                best_p = p;
                if (best == longest) break;
            }
        }
        begin_item();
        std::size_t produced;
        // A pair takes two bytes and one flag bit, so a one-byte match is cheaper as a literal.
        if (best >= 2) {
            // The first byte holds position bits 8-11 and the length less 2, the second the low
            // eight position bits: position 0x123 with length 5 gives 13 23.
            out.push_back(static_cast<uint8_t>(((best_p >> 4) & 0xF0) | (best - 2)));
            out.push_back(static_cast<uint8_t>(best_p & 0xFF));
            produced = best;
        } else {
            out[flag_at] |= static_cast<uint8_t>(1u << items);
            out.push_back(input[k]);
            produced = 1;
        }
        ++items;
        // Mirrors the decoder's ring after the item, which the next search depends on. Rewriting
        // the same value adds no second candidate entry. It reads from input[k], so k moves on
        // only afterwards.
        for (std::size_t i = 0; i < produced; ++i) {
            const uint8_t byte = input[k + i];
            const bool known = written[w] && ring_bytes[w] == byte;
            ring_bytes[w] = byte;
            written[w] = true;
            if (!known) positions[byte].push_back(static_cast<uint16_t>(w));
            w = (w + 1) & 0xFFF;
        }
        k += produced;
    }
    // The marker is an item too, with its flag bit left 0; after eight full items it gets a flag
    // byte of its own.
    begin_item();
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Lays out the header, the team records and the player profiles back to back in a zero-filled
// buffer, so bytes that no field sets stay 0. A given team_count changes only the header's first
// word: the profiles' place still follows from teams.size().
std::vector<uint8_t> league_block_bytes(const std::vector<LeagueTeamData>& teams,
                                        const std::vector<PlayerProfileData>& players, int32_t header_word,
                                        std::optional<int32_t> team_count) {
    const std::size_t teams_at = league::league_block_header::teams;
    const std::size_t profiles_at = teams_at + league::league_team_size * teams.size();
    std::vector<uint8_t> out(profiles_at + league::player_profile_size * players.size(), 0);
    put_u32(out, 0, static_cast<uint32_t>(team_count.value_or(static_cast<int32_t>(teams.size()))));
    put_u32(out, 4, static_cast<uint32_t>(header_word));
    for (std::size_t t = 0; t < teams.size(); ++t) {
        const std::size_t at = teams_at + league::league_team_size * t;
        put_text(out, at + league::league_team::name, teams[t].name, league::league_team::name_length);
        put_text(out, at + league::league_team::short_name, teams[t].short_name, 13);
        out[at + league::league_team::division] = teams[t].division;
        out[at + league::league_team::place] = teams[t].place;
        for (std::size_t p = 0; p < teams[t].players.size(); ++p) {
            put_u16(out, at + league::league_team::players + 2 * p, static_cast<uint16_t>(teams[t].players[p]));
        }
    }
    for (std::size_t p = 0; p < players.size(); ++p) {
        const std::size_t at = profiles_at + league::player_profile_size * p;
        const PlayerProfileData& player = players[p];
        put_text(out, at + league::player_profile::name, player.name, 11);
        // The bits are stored, not a converted number: a float of 0.5 becomes 3F 00 00 00.
        put_u32(out, at + 0x0C, std::bit_cast<uint32_t>(player.save_fraction));
        put_u32(out, at + 0x10, std::bit_cast<uint32_t>(player.shot_rating));
        out[at + 0x14] = static_cast<uint8_t>(player.favourite_spots[0]);
        out[at + 0x15] = static_cast<uint8_t>(player.favourite_spots[1]);
        out[at + league::player_profile::jersey.offset] = static_cast<uint8_t>(player.jersey);
        out[at + 0x17] = static_cast<uint8_t>(player.handedness);
        out[at + 0x1A] = static_cast<uint8_t>(player.skating);
        out[at + 0x1D] = static_cast<uint8_t>(player.checking);
        out[at + 0x1E] = static_cast<uint8_t>(player.fighting);
    }
    return out;
}

} // namespace brelk::cartridge
