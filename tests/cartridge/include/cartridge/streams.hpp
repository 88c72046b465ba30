// The game's compressed stream format (LZSS over a 4096-byte ring, eight items per flag byte,
// ending with a reference to position 0 of length 2) and the league data block.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brelk::cartridge {

// The stream of `bytes` made of literals only (eight per flag byte), with its end marker.
std::vector<uint8_t> literal_stream(const std::vector<uint8_t>& bytes);
// The bytes in the stream format, encoded greedily with references only to ring positions the
// stream itself has written, ending with the end marker.
std::vector<uint8_t> lzss_stream(const std::vector<uint8_t>& input);

struct LeagueTeamData {
    std::string name;        // up to 32 characters
    std::string short_name;  // up to 13 characters
    uint8_t division = 0;
    uint8_t place = 0;
    // Profile numbers: two goalies, then the 15 skaters (line l, position q at 2 + 5 l + q).
    std::array<int16_t, 17> players{};
};

struct PlayerProfileData {
    std::string name;  // up to 11 characters: the profile's numbers begin at +0x0C
    int8_t jersey = 0;
    // A goalie's save fraction (+0x0C); a goalie's goals-against average, or a skater's shot
    // rating, the base of a shot on goal (+0x10).
    float save_fraction = 0.0f;
    float shot_rating = 0.0f;
    int8_t favourite_spots[2] = {0, 0};  // shooting spots 1-6 (+0x14, +0x15), 0 none
    int8_t handedness = 0;               // the animation variant (+0x17)
    // Ratings of 0-100: skating (+0x1A), checking (+0x1D), fighting (+0x1E).
    int8_t skating = 0;
    int8_t checking = 0;
    int8_t fighting = 0;
};

// The league block: team count (`team_count` when given, else the number of teams), the second
// header word, the 82-byte team records, then the 40-byte player profiles. A text longer than
// its field is refused.
std::vector<uint8_t> league_block_bytes(const std::vector<LeagueTeamData>& teams,
                                        const std::vector<PlayerProfileData>& players, int32_t header_word = 0,
                                        std::optional<int32_t> team_count = std::nullopt);

} // namespace brelk::cartridge
