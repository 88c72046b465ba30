/*
 * Checks how the settings record is read from JSON, brought into range, saved again and turned
 * into a choice of graphics API. Reading and range checks are separate steps: read stores what the
 * file says, even far outside a range, and validate clamps it afterwards. The table tests build
 * the expected record by applying a small function to a default one, then compare field by field
 * through expectSame. Saved text is checked by reading it back and against a Python script's dump.
 * Streams are held in memory, and the fixture near the end restores the one process-wide flag that
 * is changed.
 */
#include "common/user_configuration.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <sstream>

#include "platform/system_info.hpp"
#include "test_files.hpp"

namespace user_configuration_test {
namespace {

using Tessera::UserConfiguration;
using API = UserConfiguration::GraphicsAPI;

// Stricter than ==: it tells 0.0 from -0.0 and accepts two NaNs with the same bits. A double that
// changed in its last digit on the way through a file is caught.
bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Every field, doubles compared bit for bit.
void expectSame(const UserConfiguration& actual, const UserConfiguration& expected, const std::string& label) {
    EXPECT_EQ(actual.graphicsAPI, expected.graphicsAPI) << label;
    EXPECT_EQ(actual.resolution, expected.resolution) << label;
    EXPECT_EQ(actual.displayBuffering, expected.displayBuffering) << label;
    EXPECT_EQ(actual.antialiasing, expected.antialiasing) << label;
    EXPECT_TRUE(sameBits(actual.resolutionMultiplier, expected.resolutionMultiplier)) << label;
    EXPECT_EQ(actual.downsampleMultiplier, expected.downsampleMultiplier) << label;
    EXPECT_EQ(actual.filtering, expected.filtering) << label;
    EXPECT_EQ(actual.aspectRatio, expected.aspectRatio) << label;
    EXPECT_TRUE(sameBits(actual.aspectTarget, expected.aspectTarget)) << label;
    EXPECT_EQ(actual.extAspectRatio, expected.extAspectRatio) << label;
    EXPECT_TRUE(sameBits(actual.extAspectTarget, expected.extAspectTarget)) << label;
    EXPECT_EQ(actual.upscale2D, expected.upscale2D) << label;
    EXPECT_EQ(actual.threePointFiltering, expected.threePointFiltering) << label;
    EXPECT_EQ(actual.refreshRate, expected.refreshRate) << label;
    EXPECT_EQ(actual.refreshRateTarget, expected.refreshRateTarget) << label;
    EXPECT_EQ(actual.internalColorFormat, expected.internalColorFormat) << label;
    EXPECT_EQ(actual.hardwareResolve, expected.hardwareResolve) << label;
    EXPECT_EQ(actual.idleWorkActive, expected.idleWorkActive) << label;
    EXPECT_EQ(actual.developerMode, expected.developerMode) << label;
}

// A record with every field away from its default.
UserConfiguration variedRecord() {
    UserConfiguration config;
    config.graphicsAPI = API::Vulkan;
    config.resolution = UserConfiguration::Resolution::Manual;
    config.displayBuffering = 1;
    // There is no mode with this number. The record is saved without validate, so it shows how a
    // value without a name is written.
    config.antialiasing = static_cast<UserConfiguration::Antialiasing>(9);
    config.resolutionMultiplier = 3.25;
    config.downsampleMultiplier = 4;
    config.filtering = UserConfiguration::Filtering::Linear;
    config.aspectRatio = UserConfiguration::AspectRatio::Manual;
    // Lies exactly on the lower bound, a widened single-precision value whose long decimal form
    // has to be written in full.
    config.aspectTarget = UserConfiguration::MinimumAspectTarget;
    config.extAspectRatio = UserConfiguration::AspectRatio::Expand;
    config.extAspectTarget = 100.0;
    config.upscale2D = UserConfiguration::Upscale2D::All;
    config.threePointFiltering = false;
    config.refreshRate = UserConfiguration::RefreshRate::Manual;
    config.refreshRateTarget = 144;
    config.internalColorFormat = UserConfiguration::InternalColorFormat::High;
    config.hardwareResolve = UserConfiguration::HardwareResolve::Disabled;
    config.idleWorkActive = false;
    config.developerMode = true;
    return config;
}

// One file and what reading it gives. When the read fails, expected changes nothing, because the
// record must then equal the defaults as a whole, not the part that was read before the error.
struct ReadCase {
    const char* label;
    std::string text;
    bool succeeds;
    std::function<void(UserConfiguration&)> expected;  // applied to the defaults
};

TEST(UserConfigurationRead, FilesReadAsTheirFieldsAndErrorsGiveTheDefaults) {
    // A missing graphicsAPI keeps Automatic, but one that is present and not recognised, a number
    // included, becomes D3D12. The failing rows show where the reader is strict: a wrong type for
    // a number or boolean, a comment, broken text or a wrong outer structure rejects the file,
    // while text after the closing brace does not.
    const ReadCase cases[] = {
        {"empty object", "{}", true, [](UserConfiguration&) {}},
        {"empty configuration keeps Automatic", R"({"configuration": {}})", true, [](UserConfiguration&) {}},
        {"unlisted API string", R"({"configuration": {"graphicsAPI": "Unknown"}})", true,
         [](UserConfiguration& c) { c.graphicsAPI = API::D3D12; }},
        {"API that is not a string", R"({"configuration": {"graphicsAPI": 1}})", true,
         [](UserConfiguration& c) { c.graphicsAPI = API::D3D12; }},
        {"Metal reads as Metal", R"({"configuration": {"graphicsAPI": "Metal"}})", true,
         [](UserConfiguration& c) { c.graphicsAPI = API::Metal; }},
        {"every enumeration by name",
         R"({"configuration": {"resolution": "Original", "antialiasing": "MSAA8X", "filtering": "Nearest",
             "aspectRatio": "Expand", "extAspectRatio": "Manual", "upscale2D": "Original", "refreshRate": "Display",
             "internalColorFormat": "Standard", "hardwareResolve": "Enabled"}})",
         true,
         [](UserConfiguration& c) {
             // These names are taken one by one because each enumeration has its own table of
             // strings. "Original" and "Manual" occur in more than one of them and must land in
             // the right type.
             c.resolution = UserConfiguration::Resolution::Original;
             c.antialiasing = UserConfiguration::Antialiasing::MSAA8X;
             c.filtering = UserConfiguration::Filtering::Nearest;
             c.aspectRatio = UserConfiguration::AspectRatio::Expand;
             c.extAspectRatio = UserConfiguration::AspectRatio::Manual;
             c.upscale2D = UserConfiguration::Upscale2D::Original;
             c.refreshRate = UserConfiguration::RefreshRate::Display;
             c.internalColorFormat = UserConfiguration::InternalColorFormat::Standard;
             c.hardwareResolve = UserConfiguration::HardwareResolve::Enabled;
         }},
        {"integers from numbers and booleans",
         R"({"configuration": {"displayBuffering": true, "downsampleMultiplier": 2.9, "refreshRateTarget": -75.9}})",
         true,
         [](UserConfiguration& c) {
             // Integer fields take booleans and fractions too: true becomes 1, and fractions are
             // cut toward zero, so 2.9 gives 2 and -75.9 gives -75.
             c.displayBuffering = 1;
             c.downsampleMultiplier = 2;
             c.refreshRateTarget = -75;
         }},
        {"doubles from integers", R"({"configuration": {"resolutionMultiplier": 3, "aspectTarget": 2}})", true,
         [](UserConfiguration& c) {
             // The tolerance goes one way: an integer is accepted for a double, but a string or a
             // boolean makes the whole read fail, as the rows further down show.
             c.resolutionMultiplier = 3.0;
             c.aspectTarget = 2.0;
         }},
        {"integers beyond 32 bits saturate",
         R"({"configuration": {"refreshRateTarget": 1e20, "downsampleMultiplier": -1e20, "displayBuffering": 5000000000}})",
         true,
         [](UserConfiguration& c) {
             // Values that do not fit 32 bits stop at the nearest end. Wrapping would turn
             // 5000000000 into 705032704, a number that looks plausible. These results lie outside
             // the fields' ranges, since read does not clamp.
             c.refreshRateTarget = INT32_MAX;
             c.downsampleMultiplier = INT32_MIN;
             c.displayBuffering = INT32_MAX;
         }},
        {"text after the value is ignored", R"({"configuration": {"developerMode": true}} trailing)", true,
         [](UserConfiguration& c) { c.developerMode = true; }},
        {"string for a double", R"({"configuration": {"resolutionMultiplier": "2"}})", false,
         [](UserConfiguration&) {}},
        {"boolean for a double", R"({"configuration": {"aspectTarget": true}})", false, [](UserConfiguration&) {}},
        {"number for a boolean", R"({"configuration": {"idleWorkActive": 1}})", false, [](UserConfiguration&) {}},
        {"string for an integer", R"({"configuration": {"refreshRateTarget": "60"}})", false,
         [](UserConfiguration&) {}},
        {"malformed text", R"({"configuration": {"developerMode": tru)", false, [](UserConfiguration&) {}},
        {"empty file", "", false, [](UserConfiguration&) {}},
        {"comment", "// settings\n{}", false, [](UserConfiguration&) {}},
        {"top level not an object", "[1, 2]", false, [](UserConfiguration&) {}},
        {"configuration not an object", R"({"configuration": 5})", false, [](UserConfiguration&) {}},
        {"nested far too deep", "{\"configuration\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
         false, [](UserConfiguration&) {}},
    };
    for (const ReadCase& c : cases) {
        // The record starts away from its defaults, so that a failed read visibly resets it.
        UserConfiguration config = variedRecord();
        std::istringstream stream(c.text);
        testing::internal::CaptureStderr();
        // Errors come back as false and a line on stderr, not as an exception. That holds for the
        // text with 100000 nested brackets as well, which must be refused without exhausting the
        // stack.
        const bool result = config.read(stream);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.succeeds) << c.label;
        if (c.succeeds) {
            // An unknown API name counts as a successful read, so it gives no message either.
            EXPECT_EQ(errors, "") << c.label;
        } else {
            EXPECT_EQ(errors.rfind("JSON parsing error: ", 0), 0u) << c.label << ": " << errors;
            EXPECT_EQ(errors.back(), '\n') << c.label;
        }
        // Built from the defaults and not from the varied record: fields that the file leaves out
        // are expected to be reset, not to keep what they held before the read.
        UserConfiguration expected;
        c.expected(expected);
        expectSame(config, expected, c.label);
    }
}

TEST(UserConfigurationRead, WrongTypeMessageIsTheLibrarysTypeError) {
    UserConfiguration config;
    std::istringstream stream(R"({"configuration": {"resolutionMultiplier": "2"}})");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.read(stream));
    // This wording comes from the JSON library, so an update of that library can break the test
    // without a change in the reader.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("type must be number, but is string"), std::string::npos);
}

TEST(UserConfigurationValidate, FieldsAreClampedIntoTheirRanges) {
    // Both functions start from a default record, so a field that set does not touch must come out
    // of validate unchanged.
    struct Case {
        const char* label;
        std::function<void(UserConfiguration&)> set;
        std::function<void(UserConfiguration&)> expected;  // applied to the defaults
    };
    const Case cases[] = {
        {"the Part's example",
         [](UserConfiguration& c) {
             // Two values lie below their ranges and one above: 5 rises to 10, 0 rises to 1 and
             // 64.5 falls to 32.0.
             c.refreshRateTarget = 5;
             c.downsampleMultiplier = 0;
             c.resolutionMultiplier = 64.5;
         },
         [](UserConfiguration& c) {
             c.refreshRateTarget = 10;
             c.downsampleMultiplier = 1;
             c.resolutionMultiplier = 32.0;
         }},
        {"upper bounds",
         [](UserConfiguration& c) {
             // Each value is just or far beyond its upper end. Together with the row before, this
             // gives 10 to 1000 for the refresh rate and 1 to 32 for the downsampling.
             c.refreshRateTarget = 5000;
             c.downsampleMultiplier = 33;
             c.aspectTarget = 1000.0;
             c.extAspectTarget = 100.5;
         },
         [](UserConfiguration& c) {
             c.refreshRateTarget = 1000;
             c.downsampleMultiplier = 32;
             c.aspectTarget = 100.0;
             c.extAspectTarget = 100.0;
         }},
        {"aspect targets below single-precision 0.1",
         [](UserConfiguration& c) {
             // The double 0.1 is slightly smaller than 0.1f widened to double, about 0.1000000015,
             // so even this value is raised to the bound.
             c.aspectTarget = 0.1;
             c.extAspectTarget = -4.0;
             c.resolutionMultiplier = -1.0;
         },
         [](UserConfiguration& c) {
             c.aspectTarget = static_cast<double>(0.1f);
             c.extAspectTarget = static_cast<double>(0.1f);
             // The resolution multiplier has its lower end at zero, unlike the aspect targets.
             c.resolutionMultiplier = 0.0;
         }},
        {"display buffering 7", [](UserConfiguration& c) { c.displayBuffering = 7; },
         [](UserConfiguration& c) { c.displayBuffering = 1; }},
        {"display buffering -3", [](UserConfiguration& c) { c.displayBuffering = -3; },
         [](UserConfiguration& c) { c.displayBuffering = 0; }},
        {"Metal becomes Automatic", [](UserConfiguration& c) { c.graphicsAPI = API::Metal; },
         [](UserConfiguration& c) { c.graphicsAPI = API::Automatic; }},
        {"enumerations out of range",
         [](UserConfiguration& c) {
             // A mix of numbers below and above the named values, so that both ends are tried
             // across the enumerations.
             c.graphicsAPI = static_cast<API>(-2);
             c.resolution = static_cast<UserConfiguration::Resolution>(3);
             c.antialiasing = static_cast<UserConfiguration::Antialiasing>(4);
             c.filtering = static_cast<UserConfiguration::Filtering>(-1);
             c.aspectRatio = static_cast<UserConfiguration::AspectRatio>(99);
             c.upscale2D = static_cast<UserConfiguration::Upscale2D>(3);
             c.hardwareResolve = static_cast<UserConfiguration::HardwareResolve>(-7);
         },
         [](UserConfiguration& c) {
             // A number below the range goes to the first value and one above it to the last: -2
             // gives D3D12 and resolution 3 gives Manual. For the API the last value is Automatic,
             // which is where 8 ends up in the next row. Metal is inside the range and is still
             // replaced by Automatic.
             c.graphicsAPI = API::D3D12;
             c.resolution = UserConfiguration::Resolution::Manual;
             c.antialiasing = UserConfiguration::Antialiasing::MSAA8X;
             c.filtering = UserConfiguration::Filtering::Nearest;
             c.aspectRatio = UserConfiguration::AspectRatio::Manual;
             c.upscale2D = UserConfiguration::Upscale2D::All;
             c.hardwareResolve = UserConfiguration::HardwareResolve::Disabled;
         }},
        {"API above the range becomes Automatic", [](UserConfiguration& c) { c.graphicsAPI = static_cast<API>(8); },
         [](UserConfiguration& c) { c.graphicsAPI = API::Automatic; }},
    };
    for (const Case& c : cases) {
        UserConfiguration config;
        c.set(config);
        config.validate();
        UserConfiguration expected;
        c.expected(expected);
        expectSame(config, expected, c.label);
    }
}

TEST(UserConfigurationValidate, ReadFileValidatesToTheClampedValues) {
    UserConfiguration config;
    std::istringstream stream(
        R"({"configuration": {"refreshRateTarget": 5, "downsampleMultiplier": 0, "resolutionMultiplier": 64.5}})");
    // An assertion, because after a failed read the record would hold the defaults and the checks
    // below would report misleading numbers.
    ASSERT_TRUE(config.read(stream));
    // Needed after each read of a file whose values must be in range: until here the refresh rate
    // is still 5 and the multiplier still 64.5.
    config.validate();
    EXPECT_EQ(config.refreshRateTarget, 10);
    EXPECT_EQ(config.downsampleMultiplier, 1);
    EXPECT_EQ(config.resolutionMultiplier, 32.0);
}

TEST(UserConfigurationDefaults, AspectTargetsAreWidenedSinglePrecision) {
    const UserConfiguration config;
    // The low 29 bits are zero, as in a double widened from single precision. A default written as
    // a double quotient would fill them and change the number in saved files.
    EXPECT_EQ(std::bit_cast<uint64_t>(config.aspectTarget), 0x3FFC71C720000000ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(config.extAspectTarget), 0x3FFC71C720000000ull);
    EXPECT_EQ(UserConfiguration::MinimumAspectTarget, static_cast<double>(0.1f));
}

TEST(UserConfigurationSave, DefaultsRoundTripBitForBit) {
    const UserConfiguration defaults;
    std::stringstream file;
    ASSERT_TRUE(defaults.save(file));
    // Starts from the varied record, so the defaults found afterwards must come from the read and
    // not from the object's construction.
    UserConfiguration read = variedRecord();
    ASSERT_TRUE(read.read(file));
    // A key absent from the file would also come back as its default. That the file is complete is
    // therefore shown by the comparison with Python's dump, not by this round trip.
    expectSame(read, defaults, "defaults");
    // Pins the decimal text itself: enough digits to give back the same bits, where a shorter
    // 1.7777778 would read as another double.
    EXPECT_NE(file.str().find("\"aspectTarget\": 1.7777777910232544,"), std::string::npos) << file.str();
}

TEST(UserConfigurationSave, WrittenFileEqualsPythonsSortedIndentedDump) {
    if (platform::running_under_wine()) GTEST_SKIP() << "the Python reference runs in the Linux build";
    tessera_test::TemporaryFolder folder;
    const std::pair<const char*, UserConfiguration> records[] = {{"defaults", UserConfiguration()},
                                                                 {"varied", variedRecord()}};
    for (const auto& [name, record] : records) {
        const std::filesystem::path expected = folder.path() / (std::string(name) + ".json");
        // The script receives just the record's name and the output path, so it holds the values
        // of both records itself. A change to the defaults or to variedRecord has to be made there
        // too.
        ASSERT_TRUE(tessera_test::runReferenceScript("configuration_reference.py",
                                                     std::string(name) + " " + tessera_test::quoted(expected)));
        std::ostringstream written;
        ASSERT_TRUE(record.save(written));
        // Compares the whole text, so key order, indentation, number format and the end of the
        // file all count.
        EXPECT_EQ(written.str(), tessera_test::readText(expected)) << name;
    }
}

TEST(UserConfigurationSamples, SampleCountsFollowTheAntialiasingMode) {
    using AA = UserConfiguration::Antialiasing;
    // The numbers 4 and -1 have no named mode and fall back to one sample. validate treats 4
    // differently and makes it MSAA8X, so the count depends on whether the record was validated
    // first.
    const std::pair<AA, uint32_t> cases[] = {{AA::None, 1},         {AA::MSAA2X, 2},
                                             {AA::MSAA4X, 4},       {AA::MSAA8X, 8},
                                             {static_cast<AA>(4), 1}, {static_cast<AA>(-1), 1}};
    for (const auto& [mode, count] : cases) {
        EXPECT_EQ(UserConfiguration::msaaSampleCountFor(mode), count) << static_cast<int>(mode);
        UserConfiguration config;
        config.antialiasing = mode;
        // The member has to agree with the static function for the same mode, including modes
        // without a name.
        EXPECT_EQ(config.msaaSampleCount(), count) << static_cast<int>(mode);
    }
    // Fits the treatment of Metal elsewhere: read accepts the name, but validate replaces it with
    // Automatic.
    EXPECT_FALSE(UserConfiguration::isGraphicsAPISupported(API::Metal));
    for (API api : {API::D3D12, API::Vulkan, API::Automatic}) EXPECT_TRUE(UserConfiguration::isGraphicsAPISupported(api));
}

// Restores the process-wide Direct3D 12 flag after a test.
class GraphicsAPIResolution : public testing::Test {
protected:
    // Runs after a failed check too, so the flag does not leak into later tests in the same
    // process.
    void TearDown() override { UserConfiguration::setDirect3D12Available(saved); }
    // Initialised when gtest constructs the fixture, which is before the test body can change the
    // flag.
    const bool saved = UserConfiguration::direct3D12Available();
};

TEST_F(GraphicsAPIResolution, AutomaticIsVulkanUnderWineOrWithoutDirect3D12) {
    const bool wine = platform::running_under_wine();
    // Has to come before the loop, which overwrites the flag. Until then it must still match what
    // the platform reports.
    EXPECT_EQ(UserConfiguration::direct3D12Available(), platform::has_direct3d12());
    for (bool available : {false, true}) {
        UserConfiguration::setDirect3D12Available(available);
        // Direct3D 12 needs both conditions: outside Wine, false gives Vulkan and true gives
        // D3D12, while under Wine both rounds give Vulkan.
        const API automatic = (wine || !available) ? API::Vulkan : API::D3D12;
        EXPECT_EQ(UserConfiguration::resolvedGraphicsAPI(API::Automatic), automatic) << available;
        // Explicit choices stay what they are, under Wine as well.
        for (API api : {API::D3D12, API::Vulkan, API::Metal}) {
            // Only Automatic is resolved. D3D12 is returned even when marked unavailable, and
            // Metal although it is unsupported, so a caller has to check support separately.
            EXPECT_EQ(UserConfiguration::resolvedGraphicsAPI(api), api) << available;
        }
    }
}

} // namespace
} // namespace user_configuration_test
