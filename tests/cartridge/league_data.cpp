// The league: the block of team records and player profiles that the game decompresses at
// start-up from its fixed ROM offset, and the default teams of a game. The layout is the game's;
// the teams, their divisions and the players with their ratings are our own, as a real game's
// league would hold them: 26 teams in five divisions, sorted by name, each with two goalies and
// three lines of five skaters, the first line the strongest.
#include <algorithm>

#include "cartridge/assets.hpp"
#include "cartridge/constants.hpp"
#include "cartridge/game_cartridge.hpp"
#include "cartridge/streams.hpp"
#include "mode_screens/services.hpp"

namespace brelk::cartridge {

namespace {

struct Team {
    const char* name;
    const char* short_name;  // the stem of the team's image names
};
// Five divisions of five or six teams, in division order. A team's name is its town: the game
// keeps three of them in short fields of its own data (the default teams of a game).
constexpr Team teams_by_division[5][6] = {
    {{"Ashford", "ASH"}, {"Brennan Falls", "BRE"}, {"Cold Harbour", "COL"}, {"Dunmore", "DUN"}, {"Elm Valley", "ELM"},
     {"Fairport", "FAI"}},
    {{"Glenrock", "GLE"}, {"Harlow", "HAR"}, {"Iron Bay", "IRO"}, {"Juniper", "JUN"}, {"Kessel Lake", "KES"}, {nullptr, nullptr}},
    {{"Larchmont", "LAR"}, {"Millbrook", "MIL"}, {"North Cape", "NOR"}, {"Oakhurst", "OAK"}, {"Pinecrest", "PIN"},
     {nullptr, nullptr}},
    {{"Queen's Ford", "QUE"}, {"Redwater", "RED"}, {"Stonebridge", "STO"}, {"Tamarack", "TAM"}, {"Umber Hills", "UMB"},
     {nullptr, nullptr}},
    {{"Vale City", "VAL"}, {"Westfield", "WES"}, {"Yarrow Point", "YAR"}, {"Zephyr Bay", "ZEP"}, {"Alder Creek", "ALD"},
     {nullptr, nullptr}},
};
// A player's name is an initial and a family name, 11 characters at most.
constexpr const char* initials = "ABCDEFGHJKLMNOPRSTW";
constexpr const char* family_names[] = {"Bergman", "Carlsen", "Dubois",  "Eklund",  "Forsyth", "Gagnon",  "Hagen",
                                        "Ivanov",  "Jansson", "Kowalski", "Lind",   "MacLeod", "Novak",   "Olsen",
                                        "Petrov",  "Quinlan", "Rask",    "Sorensen", "Tremblay", "Virtanen", "Wozniak",
                                        "Lindgren", "Aho",    "Berg",    "Koivu",   "Nolan",   "Roy",     "Salo"};
constexpr int players_per_team = 17;

// A small spread around a line's level, the same every build: the n-th player's k-th rating.
int spread(std::size_t n, int k, int width) {
    const uint32_t h = static_cast<uint32_t>(n * 2654435761u + static_cast<uint32_t>(k) * 40503u);
    return static_cast<int>((h >> 11) % static_cast<uint32_t>(2 * width + 1)) - width;
}

int8_t rating(int level, std::size_t n, int k) { return static_cast<int8_t>(std::clamp(level + spread(n, k, 8), 20, 99)); }

// A skater's ratings by line (0 the best) and position in the line: forwards (0-2) shoot more
// and favour the spots near the net, defenders (3, 4) check more and shoot from the points.
PlayerProfileData skater(std::size_t n, int line, int position) {
    const bool defender = position >= 3;
    const int level = 76 - 9 * line;
    PlayerProfileData p;
    p.skating = rating(level + (defender ? -4 : 2), n, 0);
    p.checking = rating(level + (defender ? 8 : -6), n, 1);
    p.fighting = rating(level - 20 + (defender ? 10 : 0), n, 2);
    p.shot_rating = static_cast<float>(std::clamp((defender ? 9 : 16) - 3 * line + spread(n, 3, 4), 0, 30));
    p.favourite_spots[0] = static_cast<int8_t>(defender ? 4 + static_cast<int>(n % 3) : 1 + static_cast<int>(n % 3));
    p.favourite_spots[1] = static_cast<int8_t>(defender ? 5 : 2);
    return p;
}

// A goalie: the first of a team is the better; the save fraction and the goals-against average
// of a season behind it.
PlayerProfileData goalie(std::size_t n, int which) {
    PlayerProfileData p;
    p.save_fraction = 0.915f - 0.015f * static_cast<float>(which) + 0.001f * static_cast<float>(spread(n, 4, 6));
    p.shot_rating = 2.6f + 0.4f * static_cast<float>(which) + 0.05f * static_cast<float>(spread(n, 5, 6));
    p.skating = rating(60, n, 0);
    p.checking = rating(40, n, 1);
    p.fighting = rating(35, n, 2);
    return p;
}

} // namespace

std::vector<std::string> add_league_data(Cartridge& cartridge) {
    std::vector<LeagueTeamData> teams;
    for (uint8_t d = 0; d < 5; ++d) {
        for (uint8_t p = 0; p < 6 && teams_by_division[d][p].name != nullptr; ++p) {
            LeagueTeamData team;
            team.name = teams_by_division[d][p].name;
            team.short_name = teams_by_division[d][p].short_name;
            team.division = d;
            team.place = p;
            teams.push_back(team);
        }
    }
    // The by-name search needs the records sorted by name; the profiles follow in team order.
    std::sort(teams.begin(), teams.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<PlayerProfileData> players;
    for (std::size_t t = 0; t < teams.size(); ++t) {
        for (int k = 0; k < players_per_team; ++k) {
            const std::size_t n = t * players_per_team + static_cast<std::size_t>(k);
            teams[t].players[static_cast<std::size_t>(k)] = static_cast<int16_t>(n);
            PlayerProfileData player = k < 2 ? goalie(n, k) : skater(n, (k - 2) / 5, (k - 2) % 5);
            player.name = std::string(1, initials[(n * 7) % 19]) + ". " + family_names[(n * 11 + t) % std::size(family_names)];
            // Goalies wear 1 and 30, skaters 2 to 29 by line and position.
            player.jersey = static_cast<int8_t>(k == 0 ? 1 : k == 1 ? 30 : 2 + (k - 2) * 2 + static_cast<int>(t % 2));
            players.push_back(player);
        }
    }
    const std::vector<uint8_t> stream = lzss_stream(league_block_bytes(teams, players));
    cartridge.place(game::mode_screens::league_rom_offset, static_cast<uint32_t>(stream.size()), "league data")
        .bytes(0, stream);

    // The default teams of a game whose teams were not chosen: the owned team of a quick start,
    // then the first default and the one taken when the other team already has it.
    place_text(cartridge, 0x800B5498, "Stonebridge", "default team of a quick start", 12);
    place_text(cartridge, 0x800B54A4, "Harlow", "first default team", 8);
    place_text(cartridge, 0x800B54AC, "Fairport", "second default team", 12);

    // The teams' names by team id, as the pause menu's panels and the series print them (room for
    // 30, the ids past the league's empty); the names of teams 14 and 15 pass through a format of
    // their own, here the plain name.
    Region names = cartridge.place_guest(0x800A3C24, 4 * 30, "team name table");
    for (uint32_t t = 0; t < 30; ++t) names.u32(4 * t, cartridge.add_text(t < teams.size() ? teams[t].name : ""));
    Region wrappers = cartridge.place_guest(0x800B6000, 8, "team name formats of teams 14 and 15");
    wrappers.u32(0, cartridge.add_text("%s")).u32(4, cartridge.add_text("%s"));

    std::vector<std::string> short_names;
    for (const LeagueTeamData& team : teams) short_names.push_back(team.short_name);
    return short_names;
}

} // namespace brelk::cartridge
