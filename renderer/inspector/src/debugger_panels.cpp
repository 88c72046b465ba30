// Texts and controls the debugger and the game editor share: combiner input names and formulas,
// the debugger's highlight colours, and the texture-replacement panel with its path check.
#include <imgui.h>

#include <cinttypes>
#include <cstdio>

#include "common/platform_utilities.hpp"
#include "emulation/matrix_math.hpp"
#include "inspector/debugger.hpp"
#include "presets/conversions.hpp"
#include "textures/texture_cache.hpp"

namespace Tessera {

namespace {

// Decodes combiner words into readable formulas, supplies highlight colours and draws the controls
// that replace a texture. A formula is built by cutting bit fields from the two words, mapping
// each colour field to an index in this table and joining the names with the raw values. The
// replacement panel asks replaceStep whether the loaded pack can be changed, then takes a file
// through inspectorDialogs and accepts it only if replacementRelativePath places it inside the
// pack. Changes go through the texture cache, while the panel itself only reads the replacement
// maps.
constexpr const char* CombinerInputNames[] = {
    "C_COMBINED",       "C_TEXEL0",       "C_TEXEL1",         "C_PRIMITIVE",       "C_SHADE",         "C_ENVIRONMENT",
    "C_KEY_CENTER",     "C_KEY_SCALE",    "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA",    "C_TEXEL1_ALPHA",  "C_PRIMITIVE_ALPHA",
    "C_SHADE_ALPHA",    "C_ENV_ALPHA",    "C_LOD_FRACTION",   "C_PRIM_LOD_FRAC",   "C_NOISE",         "C_K4",
    "C_K5",             "C_ONE",          "C_ZERO",
};
// Index of C_ZERO in the table above, used for field values without an input of their own; it must
// move if the table's order changes.
constexpr uint32_t InputZero = 20;

// Colour field values above 5, per field, to input ids.
uint32_t colorInputA(uint32_t value) { return value <= 5 ? value : value == 6 ? 19 : value == 7 ? 16 : InputZero; }
uint32_t colorInputB(uint32_t value) { return value <= 5 ? value : value == 6 ? 6 : value == 7 ? 17 : InputZero; }
// Values 6 to 15 go through the table: 13 reads above5[7], which is 14, C_LOD_FRACTION. The
// five-bit field reaches 31, and 16 and above mean zero.
uint32_t colorInputC(uint32_t value) {
    constexpr uint32_t above5[] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 18};
    return value <= 5 ? value : value <= 15 ? above5[value - 6] : InputZero;
}
uint32_t colorInputD(uint32_t value) { return value <= 5 ? value : value == 6 ? 19 : InputZero; }

// Eight names match the three-bit alpha fields, which is why alphaCombinerFormula indexes these
// tables without a check.
constexpr const char* AlphaNamesABD[] = {"A_COMBINED", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE", "A_SHADE", "A_ENVIRONMENT", "A_ONE", "A_ZERO"};
constexpr const char* AlphaNamesC[] = {"A_LOD_FRACTION", "A_TEXEL0",      "A_TEXEL1",        "A_PRIMITIVE",
                                       "A_SHADE",        "A_ENVIRONMENT", "A_PRIM_LOD_FRAC", "A_ZERO"};

// count must stay below 32, as shifting 1u by 32 is undefined. For example, bits(0x00A00000, 20,
// 4) gives 10.
uint32_t bits(uint32_t word, uint32_t first, uint32_t count) { return (word >> first) & ((1u << count) - 1u); }

// Shows the raw field value beside each name, since several values share one name: (C_TEXEL0(1) -
// C_ZERO(15)) * C_SHADE(4) + C_ZERO(7).
std::string formula(const std::string& a, uint32_t av, const std::string& b, uint32_t bv, const std::string& c, uint32_t cv,
                    const std::string& d, uint32_t dv) {
    return "(" + a + "(" + std::to_string(av) + ") - " + b + "(" + std::to_string(bv) + ")) * " + c + "(" + std::to_string(cv) +
           ") + " + d + "(" + std::to_string(dv) + ")";
}

uint32_t halfAlpha(float r, float g, float b) { return colorFloat4ToRGBA32({r, g, b, 0.5f}); }

// Computed once at start-up.
const uint32_t HoveredColor = halfAlpha(1.0f, 0.0f, 1.0f);
const uint32_t GreyColor = halfAlpha(0.25f, 0.25f, 0.25f);
const uint32_t GreenColor = halfAlpha(0.25f, 0.75f, 0.25f);
const uint32_t BlueColor = halfAlpha(0.25f, 0.25f, 0.75f);
const uint32_t RedColor = halfAlpha(0.75f, 0.25f, 0.25f);

std::filesystem::path openFileDefault(const std::vector<std::pair<std::string, std::string>>& filters) {
    std::vector<FileFilter> list;
    for (const auto& [name, patterns] : filters) list.emplace_back(name, patterns);
    return FileDialog::openFile(list);
}
std::filesystem::path saveFileDefault(const std::vector<std::pair<std::string, std::string>>& filters) {
    std::vector<FileFilter> list;
    for (const auto& [name, patterns] : filters) list.emplace_back(name, patterns);
    return FileDialog::saveFile(list);
}
std::filesystem::path pickDirectoryDefault() { return FileDialog::pickDirectory(); }

// The order must follow the values of ReplacementShift, because the combo's index is cast straight
// to it; OperationNames depends on ReplacementOperation in the same way.
const char* ShiftNames[] = {"None", "Half", "Auto"};
const char* OperationNames[] = {"Preload", "Stream", "Stall", "Auto"};

} // namespace

// Returns a reference to one shared object, so replacing a function in it changes the dialog for
// later callers as well.
InspectorDialogs& inspectorDialogs() {
    static InspectorDialogs dialogs{&openFileDefault, &saveFileDefault, &pickDirectoryDefault};
    return dialogs;
}

std::string combinerInputName(uint32_t inputId) {
    return inputId < std::size(CombinerInputNames) ? CombinerInputNames[inputId] : "C_UNKNOWN";
}

// `cycle` false reads the first cycle's fields and true the second's. With L = 0x00100000 the
// first cycle's A field is 1, C_TEXEL0, while the second's is 0, C_COMBINED.
std::string colorCombinerFormula(const ColorCombiner& combiner, bool cycle) {
    const uint32_t a = cycle ? bits(combiner.L, 5, 4) : bits(combiner.L, 20, 4);
    const uint32_t b = cycle ? bits(combiner.H, 24, 4) : bits(combiner.H, 28, 4);
    const uint32_t c = cycle ? bits(combiner.L, 0, 5) : bits(combiner.L, 15, 5);
    const uint32_t d = cycle ? bits(combiner.H, 6, 3) : bits(combiner.H, 15, 3);
    return formula(combinerInputName(colorInputA(a)), a, combinerInputName(colorInputB(b)), b, combinerInputName(colorInputC(c)), c,
                   combinerInputName(colorInputD(d)), d);
}

// A and C move from L to H in the second cycle, while B and D come from H in both.
std::string alphaCombinerFormula(const ColorCombiner& combiner, bool cycle) {
    const uint32_t a = cycle ? bits(combiner.H, 21, 3) : bits(combiner.L, 12, 3);
    const uint32_t b = cycle ? bits(combiner.H, 3, 3) : bits(combiner.H, 12, 3);
    const uint32_t c = cycle ? bits(combiner.H, 18, 3) : bits(combiner.L, 9, 3);
    const uint32_t d = cycle ? bits(combiner.H, 0, 3) : bits(combiner.H, 9, 3);
    return formula(AlphaNamesABD[a], a, AlphaNamesABD[b], b, AlphaNamesC[c], c, AlphaNamesABD[d], d);
}

// Both paths are made canonical first, so links and dot segments do not distort the comparison.
// With the pack at /packs/a, /packs/a/ui/x.png gives ui/x.png, while /packs/b/x.png gives
// ../b/x.png and is refused. File system errors give no path instead of throwing.
std::optional<std::string> replacementRelativePath(const std::filesystem::path& image, const std::filesystem::path& packFolder) {
    std::error_code error;
    const std::filesystem::path imagePath = std::filesystem::weakly_canonical(image, error);
    if (error) return std::nullopt;
    const std::filesystem::path folderPath = std::filesystem::weakly_canonical(packFolder, error);
    if (error) return std::nullopt;
    const std::filesystem::path relative = imagePath.lexically_relative(folderPath);
    // An image outside the pack would be read from beside it: only paths that stay inside count.
    if (relative.empty() || relative == ".") return std::nullopt;
    // Compares whole path parts, so a file whose name merely begins with two dots is still
    // accepted.
    for (const std::filesystem::path& part : relative) {
        if (part == "..") return std::nullopt;
    }
    if (relative.is_absolute() || relative.has_root_name()) return std::nullopt;
    // The generic form uses forward slashes on each platform, so the stored path does not depend
    // on where it was chosen.
    return relative.generic_string();
}

namespace DebuggerColors {
uint32_t hovered() { return HoveredColor; }
uint32_t groupZero() { return GreyColor; }
uint32_t noTiles() { return GreyColor; }
uint32_t allNative() { return GreenColor; }
uint32_t someNative() { return BlueColor; }
uint32_t noneNative() { return RedColor; }
// The index seeds the generator, so a matrix keeps its colour from frame to frame. Blue dominates:
// r1 = 0.5 gives 0.625. group favours red instead, which keeps the two kinds apart.
uint32_t ungroupedMatrix(uint32_t matrixIndex) {
    uint32_t state = matrixIndex;
    const float r1 = nextRandom(state);
    const float r2 = nextRandom(state);
    return halfAlpha(0.0f, 0.25f * r2, 0.25f + 0.75f * r1);
}
uint32_t group(uint32_t groupId) {
    uint32_t state = groupId;
    const float r1 = nextRandom(state);
    const float r2 = nextRandom(state);
    return halfAlpha(0.25f + 0.75f * r2, 0.25f * r1, 0.0f);
}
} // namespace DebuggerColors

// The single-directory test comes first, so a pack that fails both tests reports the directory.
// Hash version 4 is outdated; 5 goes on to the file dialog.
ReplaceStep replaceStep(const ReplacementMap& replacements) {
    if (!replacements.singleDirectory) return ReplaceStep::DirectoryOnly;
    if (replacements.database.configuration.hashVersion <= 4) return ReplaceStep::Outdated;
    return ReplaceStep::ChooseFile;
}

void drawTextureReplacementPanel(const TextureReplacementPopups& popups, uint64_t hash, ReplacementShift shift) {
    TextureCache* cache = popups.textureCache;
    if (cache == nullptr) return;
    ReplacementMap& replacements = cache->textureMap.replacementMap;
    // Sixteen hex digits and the terminator. The copied text has no 0x prefix.
    char hashText[17];
    std::snprintf(hashText, sizeof(hashText), "%016" PRIx64, hash);
    ImGui::Text("Hash: 0x%s", hashText);
    ImGui::SameLine();
    if (ImGui::Button("Replace")) {
        const ReplaceStep step = replaceStep(replacements);
        if (step == ReplaceStep::DirectoryOnly) {
            ImGui::OpenPopup(popups.directoryOnlyPopup);
        } else if (step == ReplaceStep::Outdated) {
            ImGui::OpenPopup(popups.outdatedPopup);
        } else {
            const std::filesystem::path chosen = inspectorDialogs().openFile({{"Image Files", "dds,png"}});
            if (!chosen.empty()) {
                std::optional<std::string> relative;
                // front() needs a non-empty list; without a directory `relative` stays unset and
                // the error popup opens. A cancelled dialog returns an empty path and changes
                // nothing.
                if (!replacements.directories.empty()) relative = replacementRelativePath(chosen, replacements.directories.front().path);
                if (relative) cache->addReplacementFromFile(hash, *relative, shift);
                else ImGui::OpenPopup(popups.errorPopup);
            }
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy hash")) ImGui::SetClipboardText(hashText);

    // The modals are submitted on each frame, ahead of the early returns below, because an opened
    // popup shows only while its Begin call keeps running.
    auto modal = [](const char* name, const char* text, const char* closeLabel) {
        if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::Text("%s", text);
            if (ImGui::Button(closeLabel)) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    };
    modal(popups.errorPopup, "The texture must be relative to the current texture pack's directory.", "Close##replaceError");
    modal(popups.outdatedPopup,
          "The texture database must be upgraded before being able to do manual replacements (use the texture hasher tool).",
          "Close##replaceOutdated");
    modal(popups.directoryOnlyPopup, "Textures can only be replaced when loading a texture pack as a single directory.",
          "Close##replaceDirectoryOnly");

    if (hash == 0) return;
    const ReplacementResolvedPath* found = nullptr;
    // Searches from the last map to the first, so a later one wins: a hash in maps 0 and 2 shows
    // the entry of map 2.
    for (size_t i = replacements.resolvedPathMaps.size(); i > 0 && found == nullptr; i--) {
        auto match = replacements.resolvedPathMaps[i - 1].find(hash);
        if (match != replacements.resolvedPathMaps[i - 1].end()) found = &match->second;
    }
    if (found == nullptr) return;
    // A copy: the setters below may rebuild the maps.
    const ReplacementResolvedPath entryCopy = *found;
    const ReplacementResolvedPath* entry = &entryCopy;
    const bool editable = replacements.singleDirectory;
    // Disabled combos report no change, so neither setter runs unless the pack is a single
    // directory.
    ImGui::BeginDisabled(!editable);
    ImGui::Text("Replacement: %s", entry->relativePath.c_str());
    int shiftValue = int(entry->declaredShift);
    if (ImGui::Combo("Shift", &shiftValue, ShiftNames, int(std::size(ShiftNames)))) {
        cache->setReplacementShift(hash, ReplacementShift(shiftValue));
    }
    int operationValue = int(entry->declaredOperation);
    if (ImGui::Combo("Operation", &operationValue, OperationNames, int(std::size(OperationNames)))) {
        cache->setReplacementOperation(hash, ReplacementOperation(operationValue));
    }
    ImGui::EndDisabled();
    if (!editable) ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
}

} // namespace Tessera
