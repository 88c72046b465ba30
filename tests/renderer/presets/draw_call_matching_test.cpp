// Draw-call keys and matching: building keys, hash containment, the mask's tests, the cached
// material lookup against a brute-force evaluation, and preparing a preset from a key.
#include <gtest/gtest.h>

#include <set>

#include <imgui.h>
#include <imgui_internal.h>

#include "preset_test_support.hpp"
#include "presets/draw_call_presets.hpp"

namespace draw_call_matching_test {
namespace {

using Tessera::DrawCallKey;
using Tessera::DrawCallLibrary;
using Tessera::KeyedTile;
using Tessera::PresetDrawCall;
using Tessera::PresetMaterial;

// Bits of a preset mask's attribute word, each of which turns on one matching test. Their values
// are 128, 256, 512 and 2048, so the attribute 256 in the JSON text further down is the texture
// test alone. The constants are 64 bits wide so that inverting them, as one case below does, also
// sets the upper half of the word.
constexpr uint64_t Combine = 1u << 7, Texture = 1u << 8, OtherMode = 1u << 9, GeometryMode = 1u << 11;

// Writes the hashes straight into the slots from slot 0 on, after building the key from the words
// and no tiles. Zeros, repeats and order stay as listed, which lets a test place a hash behind an
// empty slot. The copy has no bound of its own, so a list may hold at most eight hashes, the
// length of tmemHashes.
DrawCallKey keyWithHashes(std::initializer_list<uint64_t> hashes, Tessera::DrawCallWords words = {}) {
    DrawCallKey key = DrawCallKey::fromDrawCall(words, {});
    std::copy(hashes.begin(), hashes.end(), key.tmemHashes.begin());
    return key;
}

// Slot i belongs to tile i. Tile 1 is flagged and tile 2 has hash 0, so both leave their slot at
// 0, and 0xD stays in slot 3 instead of moving up. The five words differ from one another so that
// a swapped pair would show.
TEST(DrawCallKey, FromDrawCallKeysHashedTilesThatSampleNoTileCopy) {
    const Tessera::DrawCallWords words = {1, 2, 3, 4, 5};
    const KeyedTile tiles[] = {{0xA, false}, {0xB, true}, {0, false}, {0xD, false}};
    const DrawCallKey key = DrawCallKey::fromDrawCall(words, tiles);
    EXPECT_EQ(key.tmemHashes, (std::array<uint64_t, 8>{0xA, 0, 0, 0xD, 0, 0, 0, 0}));
    EXPECT_EQ(key.combineL, 1u);
    EXPECT_EQ(key.combineH, 2u);
    EXPECT_EQ(key.otherModeL, 3u);
    EXPECT_EQ(key.otherModeH, 4u);
    EXPECT_EQ(key.geometryMode, 5u);
    EXPECT_EQ(key.tail, 0u);
}

// Two overloads are covered: one takes a tile count and a function asked for tile i, the other a
// range of tiles. Both have to stop after eight tiles, because tmemHashes has no slot for a ninth.
TEST(DrawCallKey, ADrawCallWithMoreThanEightTilesIsKeyedByItsFirstEight) {
    std::vector<uint32_t> read;
    // The pattern in after is the member following the key, so it would change if storing into
    // guarded.key wrote past the key's end.
    struct Guarded {
        DrawCallKey key;
        uint64_t after = 0x5AFE5AFE5AFE5AFEull;
    } guarded;
    // The hash 100 + i tells which tile filled a slot, and the list read records which tiles were
    // asked for. Together they show that tiles 8 to 11 are not even fetched and that the order is
    // ascending.
    guarded.key = DrawCallKey::fromDrawCall({}, 12, [&](uint32_t i) {
        read.push_back(i);
        return KeyedTile{100 + i, false};
    });
    EXPECT_EQ(guarded.key.tmemHashes, (std::array<uint64_t, 8>{100, 101, 102, 103, 104, 105, 106, 107}));
    EXPECT_EQ(read, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(guarded.key.tail, 0u);
    EXPECT_EQ(guarded.after, 0x5AFE5AFE5AFE5AFEull);

    // Equal hashes are not merged while the key is built: twenty tiles with hash 9 fill all eight
    // slots with 9.
    std::vector<KeyedTile> many(20, KeyedTile{9, false});
    EXPECT_EQ(DrawCallKey::fromDrawCall({}, many).tmemHashes, (std::array<uint64_t, 8>{9, 9, 9, 9, 9, 9, 9, 9}));
}

// The two sides treat zeros differently. Zeros in the left key are skipped, so {1, 0, 2} is
// contained in {1, 2}; the search through the right key ends at its first zero, so {1, 2} is not
// contained in {1, 0, 2}, where 2 lies behind the gap. Repeats count once, an empty left key is
// contained in both right keys tried, and a right key with eight hashes has no zero to end the
// search.
TEST(DrawCallKey, HashesContainedInStopsAtTheOtherKeysFirstZero) {
    struct Case {
        DrawCallKey a, b;
        bool contained;
    };
    const Case cases[] = {
        {keyWithHashes({}), keyWithHashes({}), true},
        {keyWithHashes({}), keyWithHashes({1, 2}), true},
        {keyWithHashes({1, 2}), keyWithHashes({2, 1}), true},
        {keyWithHashes({1, 0, 2}), keyWithHashes({1, 2}), true},
        {keyWithHashes({1, 2}), keyWithHashes({1, 0, 2}), false},
        {keyWithHashes({3}), keyWithHashes({1, 2}), false},
        {keyWithHashes({1, 1}), keyWithHashes({1}), true},
        {keyWithHashes({8}), keyWithHashes({1, 2, 3, 4, 5, 6, 7, 8}), true},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(cases[i].a.hashesContainedIn(cases[i].b), cases[i].contained) << "case " << i;
    }
}

TEST(PresetDrawCall, EachTestAppliesOnlyWithItsMaskBit) {
    // The values of the base key are non-zero, so that setting a combiner word, a hash or the
    // geometry mode to 0 in a case is a real change.
    const DrawCallKey base = keyWithHashes({0xA, 0xB}, {0x11, 0x22, 0xF0F0, 0x0F0F, 0x1234});
    // Changes a copy of base, so that one case does not carry over into the next.
    auto changed = [&](auto change) {
        DrawCallKey key = base;
        change(key);
        return key;
    };
    // One otherModeMask serves both other mode words; the case decides which word it exercises by
    // the word it changes.
    struct Case {
        const char* name;
        uint64_t attribute;
        uint32_t otherModeMask, geometryMask;
        DrawCallKey drawCall;
        bool matches;
    };
    // The texture test needs containment both ways: an extra hash in the call fails it, and so
    // does a missing one. With {0xA, 0, 0xB} in the call, the preset's 0xB is not found, because
    // the search ends at the zero. The combiner test passes if either word agrees. The other mode
    // and geometry tests compare the masked bits: 0xF0F0 and 0xF0E0 differ under mask 0x0010,
    // while 0xF0F0 and 0xF0F1 agree.
    const Case cases[] = {
        {"no tests match anything", 0, 0, 0, changed([](DrawCallKey& k) { k = keyWithHashes({5}); k.combineL = 9; }), true},
        {"unknown bits are ignored", ~(Combine | Texture | OtherMode | GeometryMode), 0, 0, keyWithHashes({5}), true},
        {"texture: same set", Texture, 0, 0, changed([](DrawCallKey& k) { k.tmemHashes = keyWithHashes({0xB, 0xA}).tmemHashes; }), true},
        {"texture: extra hash", Texture, 0, 0, changed([](DrawCallKey& k) { k.tmemHashes[2] = 0xC; }), false},
        {"texture: missing hash", Texture, 0, 0, changed([](DrawCallKey& k) { k.tmemHashes[1] = 0; }), false},
        {"texture: hash after a zero", Texture, 0, 0, changed([](DrawCallKey& k) { k.tmemHashes = keyWithHashes({0xA, 0, 0xB}).tmemHashes; }), false},
        {"combine: low word agrees", Combine, 0, 0, changed([](DrawCallKey& k) { k.combineH = 0; }), true},
        {"combine: high word agrees", Combine, 0, 0, changed([](DrawCallKey& k) { k.combineL = 0; }), true},
        {"combine: neither agrees", Combine, 0, 0, changed([](DrawCallKey& k) { k.combineL = 0; k.combineH = 0; }), false},
        {"other mode: masked bit differs", OtherMode, 0x0010, 0, changed([](DrawCallKey& k) { k.otherModeL ^= 0x0010; }), false},
        {"other mode: high word bit differs", OtherMode, 0x0100, 0, changed([](DrawCallKey& k) { k.otherModeH ^= 0x0100; }), false},
        {"other mode: unmasked bit differs", OtherMode, 0x0010, 0, changed([](DrawCallKey& k) { k.otherModeL ^= 0x0001; }), true},
        {"geometry: masked bit differs", GeometryMode, 0, 0x0004, changed([](DrawCallKey& k) { k.geometryMode ^= 0x0004; }), false},
        {"geometry: unmasked bit differs", GeometryMode, 0, 0x0004, changed([](DrawCallKey& k) { k.geometryMode ^= 0x0001; }), true},
        {"geometry test off", OtherMode, 0xFFFFFFFF, 0xFFFFFFFF, changed([](DrawCallKey& k) { k.geometryMode = 0; }), true},
    };
    for (const Case& c : cases) {
        PresetDrawCall preset;
        preset.key = base;
        // The mask words alone switch nothing on. The last case has a full geometry mask but lacks
        // the geometry bit in the attribute, so a changed geometry mode still matches.
        preset.mask = {c.otherModeMask, c.otherModeMask, c.geometryMask, c.attribute};
        EXPECT_EQ(preset.matches(c.drawCall), c.matches) << c.name;
    }
}

// An empty preset key is contained in any call's hashes, so here the opposite direction decides:
// the hash 1 of the call is not found in the preset, and the match fails.
TEST(PresetDrawCall, TextureTestWithoutHashesMatchesOnlyCallsWithoutHashes) {
    PresetDrawCall preset;
    preset.mask.attribute = Texture;
    EXPECT_TRUE(preset.matches(keyWithHashes({})));
    EXPECT_FALSE(preset.matches(keyWithHashes({1})));
    // A key read from the older "textureHashes" form matches no ordinary draw call.
    ASSERT_TRUE(preset.readJson(nlohmann::json::parse(R"({"key": {"textureHashes": []}, "mask": {"attribute": 256}})")));
    // The presence of textureHashes fills all eight slots with the all-ones value. A call matches
    // just if it carries that value too, so even a call without hashes fails, unlike with the
    // empty preset above.
    EXPECT_FALSE(preset.matches(keyWithHashes({1, 2, 3})));
    EXPECT_FALSE(preset.matches(keyWithHashes({})));
}

// The answer of the lookup, worked out from scratch: enabled matching presets in name order whose
// material exists, each as a copy of that material.
std::vector<const PresetMaterial*> bruteForce(const DrawCallLibrary& library, const DrawCallKey& key,
                                              const Tessera::PresetLibrary<PresetMaterial>& materials) {
    // The pointers refer into materials, which has to outlive the answer. Two matching presets
    // that name one material add it twice, and a preset whose material is missing adds nothing, so
    // the answer can be longer than the set of materials or shorter than the list of matches.
    std::vector<const PresetMaterial*> answer;
    for (const auto& [name, preset] : library.presets) {
        if (!preset.enabled || !preset.matches(key)) continue;
        auto found = materials.find(preset.materialPresetName);
        if (found != materials.end()) answer.push_back(&found->second);
    }
    return answer;
}

// The first pass over the keys makes the library work out its answers, and the second gets the
// recorded ones. Presets and materials stay unchanged between the passes; otherwise the recorded
// answers could rightly differ from a fresh evaluation.
TEST(DrawCallLibrary, CachedLookupEqualsBruteForceFirstAndSecondTime) {
    std::mt19937 random(2024);
    for (int round = 0; round < 20; round++) {
        Tessera::PresetLibrary<PresetMaterial> materials;
        for (int m = 0; m < 6; m++) {
            PresetMaterial material;
            // The light scale serves as the material's number, so comparing scales tells which
            // material a copy came from.
            material.lightScale = static_cast<float>(m);
            materials["m" + std::to_string(m)] = material;
        }
        // Small hash and word alphabets, so that presets and keys agree often.
        auto randomKey = [&] {
            // Zero to three hashes from 1 to 4 go into the first slots. None is 0, so these keys
            // have no gap that would end a hash search early.
            DrawCallKey key;
            const uint32_t count = random() % 4;
            for (uint32_t i = 0; i < count; i++) key.tmemHashes[i] = 1 + random() % 4;
            key.combineL = random() % 3;
            key.combineH = random() % 3;
            key.otherModeL = random() % 4;
            key.otherModeH = random() % 4;
            key.geometryMode = random() % 4;
            return key;
        };
        DrawCallLibrary library;
        // Zero to eleven presets are drawn. Their names come from forty numbers, so a later preset
        // may replace an earlier one, and the order of insertion differs from name order, in which
        // "p10" comes before "p2".
        for (int p = 0, count = random() % 12; p < count; p++) {
            PresetDrawCall preset;
            preset.enabled = random() % 5 != 0;
            preset.key = randomKey();
            preset.mask = {static_cast<uint32_t>(random() % 4), static_cast<uint32_t>(random() % 4),
                           static_cast<uint32_t>(random() % 4),
                           (random() % 2 ? Combine : 0) | (random() % 2 ? Texture : 0) | (random() % 2 ? OtherMode : 0) |
                               (random() % 2 ? GeometryMode : 0)};
            // Names outside the material library (and the empty name) are not resolved.
            preset.materialPresetName = random() % 8 == 0 ? "" : "m" + std::to_string(random() % 8);
            library.presets["p" + std::to_string(random() % 40)] = preset;
        }
        std::vector<DrawCallKey> keys;
        for (int k = 0; k < 40; k++) keys.push_back(randomKey());
        for (int pass = 0; pass < 2; pass++) {
            for (const DrawCallKey& key : keys) {
                // The lookup returns indices into library.materials(), the library's own copies,
                // and not positions in the preset library passed in.
                const std::span<const uint32_t> found = library.findMaterials(key, materials);
                const std::vector<uint32_t> indices(found.begin(), found.end());
                const auto expected = bruteForce(library, key, materials);
                ASSERT_EQ(indices.size(), expected.size()) << "round " << round << " pass " << pass;
                for (size_t i = 0; i < indices.size(); i++) {
                    ASSERT_LT(indices[i], library.materials().size());
                    EXPECT_EQ(library.materials()[indices[i]].lightScale, expected[i]->lightScale);
                }
                // A key counts as resolved after its lookup even if nothing matched it.
                EXPECT_TRUE(library.isResolved(key.hash()));
            }
        }
        // One copy per material name used, however many presets name it.
        std::set<std::string> used;
        // Repeats the conditions of the lookup, including the keys: a material that no looked-up
        // key reached has no copy, even if an enabled preset names it.
        for (const auto& [name, preset] : library.presets) {
            if (materials.count(preset.materialPresetName) == 0 || !preset.enabled) continue;
            for (const DrawCallKey& key : keys) {
                if (preset.matches(key)) used.insert(preset.materialPresetName);
            }
        }
        EXPECT_EQ(library.materials().size(), used.size());
    }
}

// Empty answers are recorded like others, which spares a second search. The keys are numbered from
// 1, so after the key with hash 57 the count has to be 57.
TEST(DrawCallLibrary, AnEmptyLibraryAnswersNothingAndRecordsEachNewKey) {
    DrawCallLibrary library;
    Tessera::PresetLibrary<PresetMaterial> materials;
    for (uint64_t hash = 1; hash <= 200; hash++) {
        const DrawCallKey key = keyWithHashes({hash});
        EXPECT_FALSE(library.isResolved(key.hash()));
        EXPECT_TRUE(library.findMaterials(key, materials).empty());
        EXPECT_TRUE(library.isResolved(key.hash()));
        EXPECT_EQ(library.resolvedKeyCount(), hash);
    }
    // Looking up a key that is already recorded adds no second entry.
    library.findMaterials(keyWithHashes({1}), materials);
    EXPECT_EQ(library.resolvedKeyCount(), 200u);
}

// Answers are recorded per key and are not worked out again when a preset is edited. Code that
// edits presets therefore sees the effect on keys that have not been looked up yet.
TEST(DrawCallLibrary, AnAnswerIsFixedAtTheKeysFirstLookup) {
    Tessera::PresetLibrary<PresetMaterial> materials;
    materials["shiny"].lightScale = 2.0f;
    DrawCallLibrary library;
    PresetDrawCall preset;
    preset.materialPresetName = "shiny";
    preset.enabled = false;
    library.presets["a"] = preset;
    const DrawCallKey key = keyWithHashes({1});
    EXPECT_TRUE(library.findMaterials(key, materials).empty());
    library.presets["a"].enabled = true;
    EXPECT_TRUE(library.findMaterials(key, materials).empty());
    // A key not seen before sees the enabled preset.
    const auto other = library.findMaterials(keyWithHashes({2}), materials);
    // The preset's default mask turns no test on, so it matches the key with hash 2 as soon as it
    // is enabled.
    ASSERT_EQ(other.size(), 1u);
    // The material list keeps the copy of the first use.
    materials["shiny"].lightScale = 5.0f;
    EXPECT_EQ(library.materials()[other[0]].lightScale, 2.0f);
}

// The presets answer in the order a, b, c, d. Preset a copies y to index 0, b copies x to index 1,
// c finds y already copied and answers 0 again, and d names no known material. The result is {0,
// 1, 0}: copies are ordered by first use, and repeats stay in the answer.
TEST(DrawCallLibrary, PresetsNamingOneMaterialShareItsCopyAndAnswerItTwice) {
    Tessera::PresetLibrary<PresetMaterial> materials;
    materials["x"].lightScale = 1.0f;
    materials["y"].lightScale = 2.0f;
    DrawCallLibrary library;
    for (const char* name : {"c", "a", "b", "d"}) library.presets[name] = PresetDrawCall();
    library.presets["a"].materialPresetName = "y";
    library.presets["b"].materialPresetName = "x";
    library.presets["c"].materialPresetName = "y";
    library.presets["d"].materialPresetName = "missing";
    const auto found = library.findMaterials(DrawCallKey(), materials);
    const std::vector<uint32_t> indices(found.begin(), found.end());
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 0}));
    ASSERT_EQ(library.materials().size(), 2u);
    EXPECT_EQ(library.materials()[0].lightScale, 2.0f);
    EXPECT_EQ(library.materials()[1].lightScale, 1.0f);
}

// Gives each test its own ImGui context without a window system or renderer. Destroying it in
// TearDown leaves no current context, which the last test here requires.
class HeadlessInterface : public ::testing::Test {
protected:
    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a settings file, no window state is loaded from or saved for another run.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // The pixels are not used. Asking for them builds the font atlas, which has to exist
        // before NewFrame when no renderer backend does it.
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
    void TearDown() override { ImGui::DestroyContext(context); }

    ImGuiContext* context = nullptr;
};

TEST_F(HeadlessInterface, PreparedPresetMatchesCallsLikeTheKeyAndItsWindowIsShown) {
    Tessera::DrawCallLibraryInspector inspector;
    ASSERT_STREQ(inspector.windowTitle, "Draw call library");
    // A frame with the library window collapsed and another window focused after it.
    ImGui::NewFrame();
    // Applies to the next Begin alone, so the library window is collapsed and "Other" is not.
    ImGui::SetNextWindowCollapsed(true);
    ImGui::Begin(inspector.windowTitle);
    ImGui::End();
    ImGui::Begin("Other");
    ImGui::End();
    ImGui::EndFrame();
    // ImGui keeps window objects in the context across frames, so this pointer can be read again
    // after the second frame. The assertions on it make sure that the later expectations see a
    // change.
    ImGuiWindow* window = ImGui::FindWindowByName(inspector.windowTitle);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->Collapsed);
    ASSERT_NE(context->NavWindow, window);

    // The second frame does not begin the library window itself, so opening it and moving the
    // focus to it are the work of prepareFromKey.
    ImGui::NewFrame();
    const DrawCallKey key = keyWithHashes({0xA, 0xB}, {1, 2, 3, 4, 5});
    inspector.prepareFromKey(key);
    ImGui::EndFrame();
    EXPECT_FALSE(window->Collapsed);
    EXPECT_EQ(context->NavWindow, window);
    EXPECT_TRUE(inspector.creationPending);
    EXPECT_TRUE(presets_test::sameBits(inspector.editedPreset.key, key));
    EXPECT_EQ(inspector.editedPreset.mask.attribute, ~0ull);

    const PresetDrawCall& preset = inspector.editedPreset;
    // The hashes are swapped and combineH is 7 instead of 2. The call still matches, because hash
    // order does not count and combineL agrees.
    const DrawCallKey same = keyWithHashes({0xB, 0xA}, {1, 7, 3, 4, 5});
    EXPECT_TRUE(preset.matches(same));
    // Each change breaks one test. Setting combineL to 9 suffices for the combiner, since combineH
    // already differs. The flips of the highest and the lowest bits show that the prepared masks
    // reach both ends of the word.
    for (auto change : std::initializer_list<void (*)(DrawCallKey&)>{
             [](DrawCallKey& k) { k.tmemHashes[2] = 0xC; }, [](DrawCallKey& k) { k.combineL = 9; },
             [](DrawCallKey& k) { k.otherModeL ^= 0x80000000u; }, [](DrawCallKey& k) { k.otherModeH ^= 1; },
             [](DrawCallKey& k) { k.geometryMode ^= 1; }}) {
        DrawCallKey different = same;
        change(different);
        EXPECT_FALSE(preset.matches(different));
    }
}

// Without a context there is no window to open, yet the edited preset, its full masks and the
// pending creation have to be set all the same.
TEST(DrawCallLibraryInspector, PrepareFromKeyWithoutAUserInterfaceStillPreparesThePreset) {
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    Tessera::DrawCallLibraryInspector inspector;
    EXPECT_TRUE(inspector.editedPreset.enabled);
    EXPECT_EQ(inspector.editedPreset.materialPresetName, "");
    EXPECT_FALSE(inspector.creationPending);
    EXPECT_FALSE(inspector.editorOpen);
    EXPECT_STREQ(inspector.newPresetLabel, "New preset name");
    EXPECT_STREQ(inspector.deletePresetLabel, "Delete preset");
    EXPECT_EQ(inspector.nameInput[0], '\0');
    inspector.prepareFromKey(keyWithHashes({3}));
    EXPECT_TRUE(inspector.creationPending);
    EXPECT_EQ(inspector.editedPreset.key.tmemHashes[0], 3u);
    EXPECT_EQ(inspector.editedPreset.mask.otherModeL, 0xFFFFFFFFu);
    EXPECT_EQ(inspector.editedPreset.mask.geometryMode, 0xFFFFFFFFu);
}

} // namespace
} // namespace draw_call_matching_test
