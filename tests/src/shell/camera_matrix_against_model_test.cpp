// The camera-matrix search on random display lists against a numpy model of the same rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brelk/devtools.hpp"

namespace {

// The three regions share one 8 MiB memory and cannot meet. A list has at most eight steps, so its
// commands and end word stay within 72 bytes, its matrices within 8 * 64 = 512 bytes and its
// sub-lists within 8 * 16 = 128.
constexpr uint32_t list_at = 0x10000;
constexpr uint32_t matrices_at = 0x100000;
constexpr uint32_t sub_lists_at = 0x200000;

class CameraMatrixAgainstModel : public testing::Test {
protected:
    void put_word(uint32_t physical, uint32_t value) { std::memcpy(memory.data() + physical, &value, sizeof value); }
    // Memory holds 32-bit words in host order, so the two halfwords of a word trade places: offset
    // 0 is stored at byte 2, which on a little-endian host is the upper half.
    void put_halfword(uint32_t physical, uint16_t value) { std::memcpy(memory.data() + (physical ^ 2), &value, sizeof value); }

    // Writes a random matrix, perspective or not, and describes it for the model.
    uint32_t put_random_matrix(std::string& description) {
        const uint32_t at = matrices_at + 64 * matrix_count++;
        const bool perspective = random() % 2 == 0;
        for (uint32_t k = 0; k < 16; ++k) {
            // A 16.16 fixed-point value from -4.0 up to just below 4.0. Without perspective,
            // elements 3, 7 and 11 are then cleared, while 15 stays random.
            int32_t value = static_cast<int32_t>(random() % (8u << 16)) - (4 << 16);
            if (!perspective && k % 4 == 3 && k != 15) value = 0;
            // The sixteen integer halves come first and the sixteen fractions 32 bytes later: 1.5
            // is 0x00018000, stored as 0x0001 and 0x8000. The model gets the raw integer, so no
            // rounding enters through the text.
            put_halfword(at + 2 * k, static_cast<uint16_t>(static_cast<uint32_t>(value) >> 16));
            put_halfword(at + 32 + 2 * k, static_cast<uint16_t>(value));
            description += " " + std::to_string(value);
        }
        return at;
    }

    std::string model_verdicts(const std::string& cases) {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("camera_matrix_cases_" + std::to_string(std::random_device{}()) + ".txt");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the model opens it.
        std::ofstream(path) << cases;
        const std::string command = std::string(MODEL_PYTHON) + " " + MODEL_SCRIPT + " " + path.string();
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[1024];
            while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
            if (pclose(pipe) != 0) output += "(model failed)\n";
        }
        std::filesystem::remove(path);
        return output;
    }

    std::vector<uint8_t> memory = std::vector<uint8_t>(0x800000);
    // The fixed seed gives the same lists on each run. Adding, removing or reordering a draw
    // changes all the lists that follow.
    std::mt19937 random{0xCA3E7A};
    uint32_t matrix_count = 0;
};

TEST_F(CameraMatrixAgainstModel, RandomListsGiveTheModelsMatrix) {
    constexpr int lists = 200;
    std::string cases;
    std::vector<bool> found(lists);
    std::vector<std::vector<double>> matrices(lists);
    for (int n = 0; n < lists; ++n) {
        // Clears the commands and matrices of the list before, whose places are used again from
        // the start.
        std::fill(memory.begin(), memory.end(), 0);
        matrix_count = 0;
        uint32_t cursor = list_at;
        uint32_t sub_list = sub_lists_at;
        const int steps = 1 + static_cast<int>(random() % 8);
        for (int s = 0; s < steps; ++s) {
            const uint32_t kind = random() % 4;
            uint32_t w0 = 0x04000000, w1 = 0;  // vertex load
            std::string step = "V";
            if (kind == 0) {
                step = "L";
                w0 = 0x01030000;
                w1 = put_random_matrix(step);
            } else if (kind == 1) {
                step = "M";
                w0 = 0x01010000;
                w1 = put_random_matrix(step);
            } else if (kind == 2) {
                // A model matrix changes no projection.
                std::string ignored;
                // The search must step over this matrix, so its numbers go to a string that is
                // thrown away and the model is told nothing of the step.
                w0 = 0x01020000;
                w1 = put_random_matrix(ignored);
                step.clear();
            }
            if (random() % 4 == 0) {
                // The step inside a called sub-list.
                put_word(sub_list, w0);
                put_word(sub_list + 4, w1);
                put_word(sub_list + 8, 0xB8000000);
                put_word(cursor, 0x06000000);
                put_word(cursor + 4, sub_list);
                // Only three words were written; the second word of the end command is still zero
                // from the fill.
                sub_list += 16;
            } else {
                put_word(cursor, w0);
                put_word(cursor + 4, w1);
            }
            cursor += 8;
            if (!step.empty()) cases += step + ";";
        }
        put_word(cursor, 0xB8000000);
        // The newline is added even when no step was described, so that line n of the cases and of
        // the verdicts belongs to list n.
        cases += "\n";
        double m[4][4] = {};
        found[n] = brelk::devtools::find_camera_matrix(memory.data(), list_at, m);
        for (const auto& row : m) matrices[n].insert(matrices[n].end(), row, row + 4);
    }

    std::istringstream verdicts(model_verdicts(cases));
    std::istringstream case_lines(cases);
    int some_found = 0;
    for (int n = 0; n < lists; ++n) {
        std::string verdict, case_line;
        ASSERT_TRUE(std::getline(verdicts, verdict)) << "the model stopped at list " << n;
        std::getline(case_lines, case_line);
        std::istringstream words(verdict);
        std::string first;
        words >> first;
        ASSERT_EQ(found[n], first == "found") << case_line;
        if (!found[n]) continue;
        ++some_found;
        for (int k = 0; k < 16; ++k) {
            double expected = 0.0;
            words >> expected;
            // The tolerance is relative above 1 and absolute below it: an expected 250 allows
            // 2.5e-7, an expected 0.01 allows 1e-9.
            EXPECT_NEAR(matrices[n][k], expected, 1e-9 * std::max(1.0, std::fabs(expected))) << case_line << " element " << k;
        }
    }
    // Agreement would mean little if nearly all lists ended the same way, so between 11 and 189 of
    // the 200 must have a matrix.
    EXPECT_GT(some_found, 10);
    EXPECT_LT(some_found, lists - 10);
}

} // namespace
