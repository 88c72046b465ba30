// What only the Linux build checks: the BRELK_* switches read from the environment, and the
// written values against Python's compact JSON encoder.
#include <cstdlib>

#include "input_test_support.hpp"

namespace environment_test {
namespace {

using input_test::InputTest;
using nlohmann::json;
using testing::HasSubstr;

TEST_F(InputTest, WrittenValuesAreCompactJsonAsPythonWritesIt) {
    brelk::input::load_controls();
    json document = brelk::input::get_controls();
    document["pads"] = json::array({"Pad \"1\" \\ / é", std::string("ctl\x01\x1f", 5), "tab\there", "日本"});
    brelk::input::set_controls(document);
    const std::filesystem::path written = folder / "controls.json";
    const std::filesystem::path checked = folder / "recompacted.txt";
    // Every value line, re-written by Python's compact encoder, must come out the same.
    const std::string script =
        "import json,sys\n"
        "out=open(sys.argv[2],'w',encoding='utf-8')\n"
        "for line in open(sys.argv[1],encoding='utf-8'):\n"
        "    line=line.rstrip('\\n')\n"
        "    if ': ' not in line or line.endswith('{'): continue\n"
        "    key,value=line.split(': ',1)\n"
        "    value=value[:-1] if value.endswith(',') else value\n"
        "    same=json.dumps(json.loads(value),separators=(',',':'),ensure_ascii=False)==value\n"
        "    out.write(('same ' if same else 'differs ')+value+'\\n')\n";
    // The script skips lines without ": " and those that open a section. From "deadzone": 15, it
    // takes 15, encodes it again and reports "same" if the text matches.
    input_test::write_file(folder / "recompact.py", script);
    const std::string command =
        "python3 '" + (folder / "recompact.py").string() + "' '" + written.string() + "' '" + checked.string() + "'";
    // Needs python3 on the path. The test stops here on failure, as there would be no complete
    // report to check.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string report = input_test::read_file(checked);
    EXPECT_THAT(report, HasSubstr("same [\"Pad \\\"1\\\" \\\\ / é\",\"ctl\\u0001\\u001f\",\"tab\\there\",\"日本\"]"));
    EXPECT_EQ(report.find("differs"), std::string::npos) << report;
    EXPECT_EQ(json::parse(input_test::read_file(written))["pads"], document["pads"]);
}

TEST_F(InputTest, FakePadsMarkPortsTwoToTheirCount) {
    brelk::input::load_controls();
    brelk::input::set_controls(nlohmann::json::parse(R"({"keyboard_port": 0})"));
    // Bit n stands for port index n, so 0b0110 means ports two and three. A count of 9 ends at
    // port four; 1, a negative number and text that is no number mark none.
    const std::pair<const char*, uint8_t> cases[] = {{"9", 0b1110}, {"1", 0b0000}, {"3", 0b0110}, {"x", 0b0000}, {"-2", 0}};
    for (const auto& [value, ports] : cases) {
        SCOPED_TRACE(value);
        setenv("BRELK_FAKE_PADS", value, 1);
        // Clears the count from the previous case, so each result comes from the variable alone.
        brelk::input::set_diagnostics(false, 0, {});
        brelk::input::read_diagnostic_switches();
        // The switch is read once, so the variable can go before the poll and does not leak into
        // later tests.
        unsetenv("BRELK_FAKE_PADS");
        brelk::input::poll();
        for (int port = 0; port < 4; ++port) {
            uint16_t buttons = 0;
            float x = 0.0f;
            float y = 0.0f;
            EXPECT_EQ(brelk::input::get_input(port, &buttons, &x, &y), ((ports >> port) & 1) != 0) << port;
            EXPECT_EQ(brelk::input::get_connected_device_info(port) != 0, ((ports >> port) & 1) != 0) << port;
        }
    }
}

TEST_F(InputTest, PakSwitchNamesThePortsWithPaksWhateverTheSettingsSay) {
    brelk::input::load_controls();
    brelk::input::set_controls(nlohmann::json::parse(R"({"keyboard_port": 1})"));
    // Together with the poll, this makes all four ports connected, which the expected values below
    // rely on.
    brelk::input::set_diagnostics(false, 4, {});
    brelk::input::poll();
    // Ports are reported in ascending order and once each: "31" gives 1 3, and "4444" gives a
    // single 4.
    const std::pair<const char*, const char*> cases[] = {{"31", " 1 3"}, {"x", ""}, {"4444", " 4"}};
    for (const auto& [value, reported] : cases) {
        SCOPED_TRACE(value);
        setenv("BRELK_PAKS", value, 1);
        brelk::input::read_diagnostic_switches();
        unsetenv("BRELK_PAKS");
        testing::internal::CaptureStderr();
        brelk::input::apply_pak_ports();
        brelk::input::apply_pak_ports();  // unchanged: not reported again
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string line = std::string("[brelk] input: controller paks in ports:") + reported + "\n";
        // Comparing the whole output proves that the second call printed nothing. For "x" the line
        // still appears, with no port after the colon, because the set changed from 1 and 3 to
        // none.
        EXPECT_EQ(err, line);
        for (int port = 0; port < 4; ++port) {
            const bool pak = std::string(reported).find(char('1' + port)) != std::string::npos;
            // A pak puts 2 in the upper half of the value, giving 8589934593 instead of 1. The 2
            // is widened first because shifting a 32-bit value by 32 is undefined.
            EXPECT_EQ(brelk::input::get_connected_device_info(port), pak ? (uint64_t(2) << 32) + 1 : 1u) << port;
        }
    }
    // Port numbers outside 0 to 3 give 0, the same as a port with nothing connected.
    EXPECT_EQ(brelk::input::get_connected_device_info(4), 0u);
    EXPECT_EQ(brelk::input::get_connected_device_info(-1), 0u);
}

} // namespace
} // namespace environment_test
