// Random sorted primitives of the three kinds in several layers against the Python model of
// the depth sort and merge: farthest first, the tie rule between kinds, entries joined.
#include <memory>
#include <random>
#include <set>

#include "models.hpp"
#include "presets/debug_draw.hpp"

namespace debug_draw_against_model_test {
namespace {

using nlohmann::json;

// Works in two passes: all rounds are built and sorted first, then the model runs once over every
// case and its answers are compared in the same order.
TEST(DebugDrawAgainstModel, SortAndMergeOfRandomLayers) {
    SKIP_WITHOUT_MODELS();
    fixtures::TemporaryFolder folder;
    // A fixed seed makes each run produce the same primitives, so a failure can be repeated.
    std::mt19937 random(22104);
    // Contexts stay where they are built: their draw lists point into their own vertex lists.
    struct Round {
        std::unique_ptr<Tessera::DebugDrawContext> context;
        std::vector<json> layerCases;
    };
    std::vector<Round> rounds;
    for (int round = 0; round < 40; round++) {
        auto owned = std::make_unique<Tessera::DebugDrawContext>();
        Tessera::DebugDrawContext& context = *owned;
        context.pushLayer(40 + round);
        context.pushLayer(3);
        context.input.viewOrigin = {static_cast<float>(random() % 5), static_cast<float>(random() % 5), 0};
        context.beginFrame();
        // Whole-number coordinates give exact keys, so keys of different kinds tie often; within a
        // kind the keys are kept distinct, since the order of equal keys is not defined.
        std::vector<json> layerCases(context.layerIds.size());
        for (uint32_t layer = 0; layer < context.layerIds.size(); layer++) {
            json kinds = json::array();
            for (uint32_t kind = 0; kind < 3; kind++) {
                const uint32_t perPrimitive = Tessera::debugDrawVerticesPerPrimitive(kind);
                std::set<uint32_t> sums;
                json primitives = json::array();
                // Makes 0 to 11 attempts, so empty lists are covered as well.
                for (int p = 0, count = random() % 12; p < count; p++) {
                    std::vector<Tessera::DebugDrawVertex> vertices;
                    uint32_t sum = 0;
                    for (uint32_t v = 0; v < perPrimitive; v++) {
                        // The last member numbers the primitive within its kind. All its vertices
                        // carry the same number, which lets the comparison below recognise
                        // primitives after sorting.
                        Tessera::DebugDrawVertex vertex{static_cast<float>(random() % 9), static_cast<float>(random() % 9),
                                                        static_cast<float>(random() % 3), 1.0f,
                                                        static_cast<uint32_t>(primitives.size())};
                        const float dx = vertex.x - context.input.viewOrigin[0];
                        const float dy = vertex.y - context.input.viewOrigin[1];
                        // Adds up squared distances to the view origin, whose z is 0. A vertex (3,
                        // 4, 2) seen from (1, 1, 0) adds 4 + 9 + 4 = 17.
                        sum += static_cast<uint32_t>(dx * dx + dy * dy + vertex.z * vertex.z);
                        vertices.push_back(vertex);
                    }
                    // Skips before anything is pushed, so a repeated sum reaches neither the
                    // context nor the model, and the numbering stays free of gaps.
                    if (!sums.insert(sum).second) continue;
                    json primitive = json::array();
                    for (const auto& vertex : vertices) {
                        // Each layer owns three consecutive lists, one per kind: layer 1, kind 2
                        // is list 5.
                        context.sortedLists[layer * 3 + kind].push(vertex);
                        primitive.push_back({models::bits(vertex.x), models::bits(vertex.y), models::bits(vertex.z)});
                    }
                    primitives.push_back(primitive);
                }
                kinds.push_back(primitives);
            }
            const auto& origin = context.input.viewOrigin;
            layerCases[layer] = {{"origin", {models::bits(origin[0]), models::bits(origin[1]), models::bits(origin[2])}},
                                 {"kinds", kinds}};
        }
        context.endFrame();
        // Moving the pointer leaves the context at its address, even when the vector of rounds
        // grows.
        rounds.push_back({std::move(owned), std::move(layerCases)});
    }

    json cases = json::array();
    for (const Round& round : rounds) {
        // Flattens to round first, then layer; caseIndex below must advance in exactly this order.
        for (const json& layerCase : round.layerCases) cases.push_back(layerCase);
    }
    const auto path = folder.path() / "cases.json";
    fixtures::writeFile(path, cases.dump());
    const json expected = json::parse(models::run("debug_draw_model.py", fixtures::quote(path.string())));
    size_t caseIndex = 0;
    for (size_t r = 0; r < rounds.size(); r++) {
        const Tessera::DebugDrawContext& context = *rounds[r].context;
        // Not reset per layer, since the draw list holds the layers' entries one after another.
        size_t entry = 0;
        for (uint32_t layer = 0; layer < context.layerIds.size(); layer++) {
            // The range is evaluated once per loop, so caseIndex advances by one per layer and not
            // per entry. Each wanted entry is a kind followed by the numbers of its joined
            // primitives.
            for (const json& want : expected.at(caseIndex++)) {
                ASSERT_LT(entry, context.primitiveDrawList.size()) << "round " << r;
                const Tessera::DebugDrawPrimitiveEntry& got = context.primitiveDrawList[entry++];
                EXPECT_EQ(got.layerId, context.layerIds[layer]);
                ASSERT_EQ(got.kind, want[0].get<uint32_t>()) << "round " << r << " layer " << layer;
                const uint32_t perPrimitive = Tessera::debugDrawVerticesPerPrimitive(got.kind);
                std::vector<uint32_t> numbers;
                // Steps one primitive at a time and reads its first vertex. With three vertices
                // per primitive, an entry of six yields the numbers at 0 and 3.
                for (uint32_t v = 0; v < got.vertexCount; v += perPrimitive) numbers.push_back(got.vertices[v].word);
                EXPECT_EQ(json(numbers), want[1]) << "round " << r << " layer " << layer;
            }
        }
        // Catches surplus entries, which the loop above would never reach.
        EXPECT_EQ(entry, context.primitiveDrawList.size());
    }
}

} // namespace
} // namespace debug_draw_against_model_test
