// The debug draw context: frame start and end, layers, and the back-to-front sort of primitives.
#include "presets/debug_draw.hpp"

#include <cmath>
#include <cstdlib>

namespace Tessera {

namespace {

// Runs the frame of a debug draw context: beginFrame empties last frame's lists and turns the
// input into key presses and a compact set of planes, and endFrame turns the vertices collected
// since then into draw entries. Vertices sit in one list per layer and kind, found at layer index
// * 3 + kind. Draw entries point into those lists instead of copying them, so they hold only until
// the lists change or the next beginFrame. The sort shares file-level scratch lists between
// contexts, so two contexts must not sort at once.
constexpr uint32_t KindCount = 3;

struct SortEntry {
    float key;       // mean squared distance of the primitive's vertices from the view origin
    // Refers to the list as it was before reordering; once the sorted copy is swapped in, only the
    // order of the entries still matters.
    uint32_t first;  // position of the primitive's first vertex
};

// Kept from one frame to the next so steady frames do not allocate for them.
DebugDrawList<SortEntry> sortEntries[KindCount];

// Farthest first. Not-a-number compares equal to everything, which std::sort cannot take.
int compareFarthestFirst(const void* left, const void* right) {
    const float l = static_cast<const SortEntry*>(left)->key;
    const float r = static_cast<const SortEntry*>(right)->key;
    if (l < r) return 1;
    if (l > r) return -1;
    return 0;
}

DebugDrawContext defaultContext;

} // namespace

DebugDrawContext* DebugDrawContext::current = &defaultContext;

// Gives each stack a base value and registers layer 0, so a current layer with its lists exists
// before the first frame.
DebugDrawContext::DebugDrawContext() {
    wordStack.push(0xFFFFFFFFu);
    firstFloatStack.push(1.0f);
    secondFloatStack.push(1.0f);
    switchStack.push(0);
    matrixStack.push(DebugDrawMatrix());
    identifierStack.push(0x811C9DC5u);
    pushLayer(0);
}

void DebugDrawContext::resetInteraction() {
    hoveredId = 0;
    activeId = 0;
    hoveredDistance = FLT_MAX;
    activeData = 0;
}

// A layer's index is its order of registration, and it stays registered across frames. The lists
// must grow together with layerIds, three vertex lists of each sort and one record list, or the
// index arithmetic breaks. A known layer is only pushed on the stack again.
void DebugDrawContext::pushLayer(uint32_t layerId) {
    uint32_t index = 0;
    while (index < layerIds.size() && layerIds[index] != layerId) index++;
    if (index == layerIds.size()) {
        layerIds.push(layerId);
        for (uint32_t kind = 0; kind < KindCount; kind++) {
            unsortedLists.push(DebugDrawList<DebugDrawVertex>());
            sortedLists.push(DebugDrawList<DebugDrawVertex>());
        }
        recordLists.push(DebugDrawList<DebugDrawRecord>());
    }
    layerStack.push(layerId);
    currentLayerIndex = index;
}

void DebugDrawContext::beginFrame() {
    openVertexCount = 0;
    openKind = static_cast<uint32_t>(DebugDrawKind::None);

    for (auto& list : unsortedLists) list.clear();
    for (auto& list : sortedLists) list.clear();
    primitiveDrawList.clear();
    for (auto& list : recordLists) list.clear();
    recordDrawList.clear();
    sharedBuffer.clear();
    sortedThisFrame = false;
    frameEnded = false;

    // No check for a zero direction: it becomes not-a-number.
    auto& d = input.direction;
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    d = {d[0] / length, d[1] / length, d[2] / length};

    // The old keys must be saved before the new ones are taken; a key held over several frames
    // then counts as pressed only in the first.
    previousKeys = keys;
    keys = input.keys;

    planeCount = 0;
    for (uint32_t i = 0; i < input.planes.size(); i++) {
        if (i == 0 && input.excludeFirstPlane) continue;
        if (std::isinf(input.planes[i][3])) continue;
        // Closes the gaps: with only planes 1 and 3 set, they land in slots 0 and 1 and planeCount
        // is 2. Slots from planeCount on keep stale values.
        planes[planeCount++] = input.planes[i];
    }

    auto pressed = [this](uint32_t key) { return keys[key] && !previousKeys[key]; };
    if (pressed(4)) {
        mode = 0;
        resetInteraction();
    } else if (pressed(2)) {
        mode = 1;
        resetInteraction();
    } else if (pressed(3)) {
        mode = 2;
        resetInteraction();
    }
    if (pressed(1)) {
        toggle = !toggle;
        resetInteraction();
    }
}

void DebugDrawContext::endFrame() {
    frameEnded = true;
    for (uint32_t layer = 0; layer < layerIds.size(); layer++) {
        for (uint32_t kind = 0; kind < KindCount; kind++) {
            const auto& list = unsortedLists[layer * KindCount + kind];
            if (list.empty()) continue;
            primitiveDrawList.push({layerIds[layer], kind, list.data(), static_cast<uint32_t>(list.size())});
        }
    }
    // A second sort in the same frame would append the sorted entries twice.
    if (!sortedThisFrame) sortPrimitives();
    for (uint32_t layer = 0; layer < layerIds.size(); layer++) {
        const auto& records = recordLists[layer];
        if (records.empty()) continue;
        // Taken only now because the shared buffer may move while it grows; records hold offsets
        // for the same reason.
        recordDrawList.push({layerIds[layer], records.data(), static_cast<uint32_t>(records.size()), sharedBuffer.data()});
    }
}

void DebugDrawContext::sortPrimitives() {
    const auto& origin = input.viewOrigin;
    for (uint32_t layer = 0; layer < layerIds.size(); layer++) {
        DebugDrawList<DebugDrawVertex>* lists = &sortedLists[layer * KindCount];
        for (uint32_t kind = 0; kind < KindCount; kind++) {
            DebugDrawList<SortEntry>& entries = sortEntries[kind];
            // Must come before the empty check: the merge below reads all three lists, and an
            // empty kind would otherwise show the previous layer's entries.
            entries.clear();
            DebugDrawList<DebugDrawVertex>& list = lists[kind];
            if (list.empty()) continue;
            const uint32_t perPrimitive = debugDrawVerticesPerPrimitive(kind);
            // An incomplete primitive at the end is dropped: 7 triangle vertices give entries at 0
            // and 3, and vertex 6 is not copied to the sorted list.
            for (uint32_t first = 0; first + perPrimitive <= list.size(); first += perPrimitive) {
                float total = 0.0f;
                for (uint32_t v = 0; v < perPrimitive; v++) {
                    const DebugDrawVertex& vertex = list[first + v];
                    const float dx = vertex.x - origin[0];
                    const float dy = vertex.y - origin[1];
                    const float dz = vertex.z - origin[2];
                    total += dx * dx + dy * dy + dz * dz;
                }
                // The mean makes kinds with different vertex counts comparable. A line with ends
                // at distances 3 and 5 gets (9 + 25) / 2 = 17 and so counts as farther than a
                // point at distance 4, with 16.
                entries.push({total / static_cast<float>(perPrimitive), first});
            }
            std::qsort(entries.data(), entries.size(), sizeof(SortEntry), compareFarthestFirst);

            DebugDrawList<DebugDrawVertex> sorted;
            sorted.reserve(std::max<size_t>(8, list.size()));
            for (const SortEntry& entry : entries) {
                for (uint32_t v = 0; v < perPrimitive; v++) sorted.push(list[entry.first + v]);
            }
            list.swap(sorted);
        }

        // Merge the kinds farthest first; the kind taken last keeps its turn unless another kind's
        // next primitive is strictly farther.
        size_t taken[KindCount] = {};
        uint32_t last = 0;
        bool opened = false;
        auto remaining = [&](uint32_t kind) { return taken[kind] < sortEntries[kind].size(); };
        while (remaining(0) || remaining(1) || remaining(2)) {
            while (!remaining(last)) last = (last + 1) % KindCount;
            uint32_t best = last;
            for (uint32_t step = 1; step < KindCount; step++) {
                const uint32_t other = (last + step) % KindCount;
                if (remaining(other) && sortEntries[other][taken[other]].key > sortEntries[best][taken[best]].key) {
                    best = other;
                }
            }
            const uint32_t perPrimitive = debugDrawVerticesPerPrimitive(best);
            // The list now has the order of its sort entries, so the count already taken locates
            // the next primitive.
            const DebugDrawVertex* first = lists[best].data() + taken[best] * perPrimitive;
            taken[best]++;
            // Without the opened test, a layer's first primitive could extend an entry of an
            // earlier layer or of an unsorted list, whose vertices lie elsewhere. Within the
            // layer, successive primitives of one kind are adjacent: triangles with keys 9 and 4
            // become one entry of 6 vertices, but a line with key 6 between them splits them into
            // two entries of 3.
            if (opened && primitiveDrawList.back().kind == best) {
                primitiveDrawList.back().vertexCount += perPrimitive;
            } else {
                primitiveDrawList.push({layerIds[layer], best, first, perPrimitive});
                opened = true;
            }
            last = best;
        }
    }
    sortedThisFrame = true;
}

} // namespace Tessera
