// Every RGBA16 word and Z16 pixel, and a sweep of float channels with their exact halves,
// against tables the Python model computes from the conversion formulas.
#include <fstream>
#include <sstream>

#include "models.hpp"
#include "presets/conversions.hpp"

namespace conversions_against_model_test {
namespace {

// The model writes its three tables once for the suite.
class ConversionsAgainstModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!models::available()) return;
        folder = new fixtures::TemporaryFolder();
        models::run("conversion_tables.py", fixtures::quote(folder->path().string()));
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { SKIP_WITHOUT_MODELS(); }
    std::ifstream table(const char* name) { return std::ifstream(folder->path() / name); }

    static fixtures::TemporaryFolder* folder;
};

fixtures::TemporaryFolder* ConversionsAgainstModel::folder = nullptr;

TEST_F(ConversionsAgainstModel, EveryRGBA16Word) {
    std::ifstream lines = table("rgba16.txt");
    std::string word, r, g, b, a;
    uint32_t count = 0;
    while (lines >> word >> r >> g >> b >> a) {
        const auto color = Tessera::colorRGBA16ToFloat4(static_cast<uint16_t>(std::stoul(word, nullptr, 16)));
        ASSERT_EQ((std::array<std::string, 4>{models::bits(color[0]), models::bits(color[1]), models::bits(color[2]),
                                              models::bits(color[3])}),
                  (std::array<std::string, 4>{r, g, b, a}))
            << word;
        count++;
    }
    EXPECT_EQ(count, 65536u);
}

TEST_F(ConversionsAgainstModel, EveryZ16Pixel) {
    std::ifstream lines = table("z16.txt");
    std::string pixel, depth;
    uint32_t count = 0;
    while (lines >> pixel >> depth) {
        ASSERT_EQ(models::bits(Tessera::depthZ16ToFloat(static_cast<uint16_t>(std::stoul(pixel, nullptr, 16)))), depth)
            << pixel;
        count++;
    }
    EXPECT_EQ(count, 65536u);
}

TEST_F(ConversionsAgainstModel, FloatChannelSweepWithExactHalves) {
    std::ifstream lines = table("float4_to_rgba32.txt");
    std::string r, g, b, a, word;
    uint32_t count = 0;
    while (lines >> r >> g >> b >> a >> word) {
        const std::array<float, 4> color = {models::value(r), models::value(g), models::value(b), models::value(a)};
        ASSERT_EQ(Tessera::colorFloat4ToRGBA32(color), std::stoul(word, nullptr, 16))
            << r << " " << g << " " << b << " " << a;
        count++;
    }
    // 256 exact halves with two neighbours each, the regular sweep and the special values.
    EXPECT_GT(count, 1000u);
}

} // namespace
} // namespace conversions_against_model_test
