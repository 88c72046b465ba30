// The league: the block of team records and player profiles that the game decompresses at
// start-up from its fixed ROM offset. The layout is the game's; the teams, their divisions and
// the players are our own, as a real game's league would hold them: 26 teams in five divisions,
// sorted by name, each with two goalies and three lines of five skaters.
#include <algorithm>

#include "cartridge/assets.hpp"
#include "cartridge/game_cartridge.hpp"
#include "cartridge/streams.hpp"
#include "mode_screens/services.hpp"

namespace brelk::cartridge {

namespace {

struct Team {
    const char* name;
    const char* short_name;  // the stem of the team's image names
};
// Five divisions of five or six teams, in division order.
constexpr Team teams_by_division[5][6] = {
    {{"Ashford Lynx", "ASH"}, {"Brennan Falls Otters", "BRE"}, {"Cold Harbour Gulls", "COL"}, {"Dunmore Stags", "DUN"},
     {"Elm Valley Wolves", "ELM"}, {"Fairport Mariners", "FAI"}},
    {{"Glenrock Miners", "GLE"}, {"Harlow Hawks", "HAR"}, {"Iron Bay Pike", "IRO"}, {"Juniper Ridge Elk", "JUN"},
     {"Kessel Lake Loons", "KES"}, {nullptr, nullptr}},
    {{"Larchmont Bears", "LAR"}, {"Millbrook Foxes", "MIL"}, {"North Cape Orcas", "NOR"}, {"Oakhurst Owls", "OAK"},
     {"Pinecrest Badgers", "PIN"}, {nullptr, nullptr}},
    {{"Queen's Ford Knights", "QUE"}, {"Redwater Rams", "RED"}, {"Stonebridge Bison", "STO"}, {"Tamarack Lumberjacks", "TAM"},
     {"Umber Hills Ravens", "UMB"}, {nullptr, nullptr}},
    {{"Vale City Comets", "VAL"}, {"Westfield Hornets", "WES"}, {"Yarrow Point Sharks", "YAR"}, {"Zephyr Bay Storm", "ZEP"},
     {"Alder Creek Beavers", "ALD"}, {nullptr, nullptr}},
};
constexpr const char* first_names[] = {"Alex", "Ben", "Carl", "Dale", "Evan", "Finn", "Gord", "Hank", "Ivan", "Jack",
                                       "Kurt", "Lars", "Matt", "Nils", "Owen", "Pete", "Rick", "Sam", "Tom", "Walt"};
constexpr const char* family_names[] = {"Bergman", "Carlsen", "Dubois", "Eklund", "Forsyth", "Gagnon", "Halvorsen",
                                        "Ivanov", "Jansson", "Kowalski", "Lindqvist", "MacLeod", "Novak", "Olsen",
                                        "Petrov", "Quinlan", "Rasmussen", "Sorensen", "Tremblay", "Virtanen", "Wozniak"};
constexpr int players_per_team = 17;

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
            PlayerProfileData player;
            player.name = std::string(first_names[(n * 7) % std::size(first_names)]) + " " +
                          family_names[(n * 11 + t) % std::size(family_names)];
            // Goalies wear 1 and 30, skaters 2 to 29 by line and position.
            player.jersey = static_cast<int8_t>(k == 0 ? 1 : k == 1 ? 30 : 2 + (k - 2) * 2 + static_cast<int>(t % 2));
            players.push_back(player);
        }
    }
    const std::vector<uint8_t> stream = lzss_stream(league_block_bytes(teams, players));
    cartridge.place(game::mode_screens::league_rom_offset, static_cast<uint32_t>(stream.size()), "league data")
        .bytes(0, stream);
    std::vector<std::string> short_names;
    for (const LeagueTeamData& team : teams) short_names.push_back(team.short_name);
    return short_names;
}

} // namespace brelk::cartridge
