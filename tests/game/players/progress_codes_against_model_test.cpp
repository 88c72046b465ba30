// The encoder against a second encoder written from the symbol layouts alone
// (oracle/progress_code_model.py): random records of every mode, lists of every length including
// those that do not fit, give the same scrambled symbols.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model_oracle.hpp"
#include "progress_code_cases.hpp"

namespace brelk::test::progress_codes_against_model_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::players;

std::string hex(const uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// All cases go to the model in a single run, and its answers are matched to ours by line number.
// Trailing spaces are dropped because the lines are compared as text.
std::vector<std::string> run_model(const std::string& cases) {
    std::istringstream output(model_output(MODEL_PYTHON, MODEL_SCRIPT, cases, "progress_code_cases"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST_F(ProgressCodeTest, TheEncoderAgreesWithASecondEncoder) {
    std::string cases;
    std::vector<std::string> ours;
    for (int16_t m : {int16_t{1}, int16_t{2}, int16_t{3}, int16_t{4}}) {
        for (int round = 0; round < 60; ++round) {
            // Sixty rounds give lists of 1 to 25 bytes twice and of 1 to 10 a third time. Kinds 3
            // and 4 have no list, so random_record ignores the length there.
            const uint32_t list = 1 + round % 25;  // 25: no end byte at all
            const ProgressRecord r = random_record(static_cast<uint32_t>(m), list);
            mode(m);
            put_record(r);
            set(rdram(), players::team_table.at(team), players::team::team_id,
                static_cast<int8_t>(random_() % 64 - 32));
            // The team id just written lies between -32 and 31, so the encoder meets negative ids
            // too.
            encode();
            std::ostringstream line;
            // Each line carries the encoding table and the scramble constants besides the record,
            // so the model works from the same inputs as the game code.
            line << m << ' ' << static_cast<int>(get(rdram(), players::team_table.at(team), players::team::team_id)) << ' '
                 << hex(r.data(), r.size()) << ' ' << hex(encoding_.data(), encoding_.size()) << ' '
                 << code_scramble_seed << ' ' << code_scramble_addend << ' ' << code_scramble_step << '\n';
            cases += line.str();
            std::ostringstream result;
            // A length of 0 is how the encoder refuses a list that does not fit; the model's word
            // for it is "none".
            if (length() == 0) {
                result << "none";
            } else {
                result << length();
                for (uint32_t i = 0; i < length(); ++i) result << ' ' << static_cast<int>(symbol(i));
            }
            ours.push_back(result.str());
        }
    }
    const std::vector<std::string> model = run_model(cases);
    ASSERT_EQ(model.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], model[i]) << "case " << i;
}

} // namespace
} // namespace brelk::test::progress_codes_against_model_test
