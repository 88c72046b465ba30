// The fixed texts of the mod system's failure codes.
#include "zirera/mods/errors.hpp"

#include <gtest/gtest.h>

namespace errors_test {
using namespace zirera::mods;

// Pins the exact texts and numeric values of the mod system's failure codes, so that a changed
// wording or a renumbered enumerator fails a test. Known codes are compared with their literal
// text, and values outside the enums must give a text that holds the number.
TEST(ModErrorTexts, KnownValuesKeepTheirExactWording) {
    EXPECT_EQ(error_to_string(ModOpenError::Good), "Good");
    EXPECT_EQ(error_to_string(ModOpenError::FileReadError), "Error reading mod file(s)");
    EXPECT_EQ(error_to_string(ModOpenError::ManifestParseFailed), "Failed to parse mod's mod.json");
    EXPECT_EQ(error_to_string(ModOpenError::DuplicateEnumStrings),
              "Duplicate enum strings found in mod.json (enum strings are case insensitive)");
    EXPECT_EQ(error_to_string(ModOpenError::InvalidModId), "Invalid mod id in mod.json");
    EXPECT_EQ(load_error_to_string(ModLoadError::RequiresNewerVersion), "Mod requires a newer version of this project");
    EXPECT_EQ(load_error_to_string(ModLoadError::InvalidRomPatch), "Invalid ROM patch");
    EXPECT_EQ(code_load_error_to_string(CodeModLoadError::Good), "Good");
    EXPECT_EQ(code_load_error_to_string(CodeModLoadError::PatchedByBaseZirera),
              "Attempted to replace a function that's been patched by the base zirera");
    EXPECT_EQ(code_load_error_to_string(CodeModLoadError::ApiVersionUnsupported), "Mod DLL has an unsupported API version");
}

// 22 and 8 are the first values past InvalidModId (21) and InvalidRomPatch (7). A code added at
// the end of either enum takes that value, and this test then needs a higher one.
TEST(ModErrorTexts, UnknownValuesNameTheirNumber) {
    EXPECT_EQ(error_to_string(static_cast<ModOpenError>(22)), "Unknown mod opening error: 22");
    EXPECT_EQ(load_error_to_string(static_cast<ModLoadError>(8)), "Unknown mod loading error 8");
}

// An enumerator inserted ahead of one of these shifts its number and fails here.
TEST(ModErrorTexts, NumbersStayFixed) {
    EXPECT_EQ(static_cast<uint32_t>(ModOpenError::DuplicateEnumStrings), 20u);
    EXPECT_EQ(static_cast<uint32_t>(ModOpenError::InvalidModId), 21u);
    EXPECT_EQ(static_cast<uint32_t>(ModOpenError::DifferentGame), 17u);
    EXPECT_EQ(static_cast<uint32_t>(ModLoadError::InvalidRomPatch), 7u);
    EXPECT_EQ(static_cast<uint32_t>(CodeModLoadError::ApiVersionUnsupported), 23u);
}

} // namespace errors_test
