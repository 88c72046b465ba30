// Immediate-mode collector of 3D debug primitives (triangles, lines, points) in layers, whose
// frame the inspector brackets; at frame end its lists become draw lists, the sorted ones back
// to front from the view origin.
#pragma once
#include <algorithm>
#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace Tessera {

// A growable array that, when full, grows to the larger of 8 and 1.5 times its capacity, and
// whose clear keeps its storage.
template <typename T>
class DebugDrawList {
public:
    void push(const T& value) {
        if (items.size() == items.capacity()) reserve(std::max<size_t>(8, items.capacity() + items.capacity() / 2));
        items.push_back(value);
    }
    void reserve(size_t capacity) { items.reserve(capacity); }
    void clear() { items.clear(); }
    void pop() { items.pop_back(); }
    void swap(DebugDrawList& other) { items.swap(other.items); }
    size_t size() const { return items.size(); }
    size_t capacity() const { return items.capacity(); }
    bool empty() const { return items.empty(); }
    T* data() { return items.data(); }
    const T* data() const { return items.data(); }
    T& operator[](size_t index) { return items[index]; }
    const T& operator[](size_t index) const { return items[index]; }
    T& back() { return items.back(); }
    const T& back() const { return items.back(); }
    T* begin() { return items.data(); }
    T* end() { return items.data() + items.size(); }
    const T* begin() const { return items.data(); }
    const T* end() const { return items.data() + items.size(); }

private:
    std::vector<T> items;
};

struct DebugDrawVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
    uint32_t word = 0;
};

static_assert(sizeof(DebugDrawVertex) == 20, "vertices are packed without gaps");

enum class DebugDrawKind : uint32_t { Triangle = 0, Line = 1, Point = 2, None = 3 };

constexpr uint32_t debugDrawVerticesPerPrimitive(uint32_t kind) { return 3 - kind; }

// A record refers to bytes of the shared buffer.
struct DebugDrawRecord {
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct DebugDrawPrimitiveEntry {
    uint32_t layerId = 0;
    uint32_t kind = 0;
    const DebugDrawVertex* vertices = nullptr;
    uint32_t vertexCount = 0;
};

struct DebugDrawRecordEntry {
    uint32_t layerId = 0;
    const DebugDrawRecord* records = nullptr;
    uint32_t recordCount = 0;
    const uint8_t* buffer = nullptr;
};

struct DebugDrawMatrix {
    std::array<float, 16> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// What the application supplies before each frame.
struct DebugDrawInput {
    static constexpr float Unset = std::numeric_limits<float>::infinity();

    std::array<bool, 5> keys = {};
    std::array<float, 3> viewOrigin = {};
    std::array<float, 3> direction = {};
    // A plane whose fourth component is plus or minus infinity is not set.
    std::array<std::array<float, 4>, 6> planes = {{{Unset, Unset, Unset, Unset},
                                                   {Unset, Unset, Unset, Unset},
                                                   {Unset, Unset, Unset, Unset},
                                                   {Unset, Unset, Unset, Unset},
                                                   {Unset, Unset, Unset, Unset},
                                                   {Unset, Unset, Unset, Unset}}};
    bool excludeFirstPlane = false;
};

// debug_draw.cpp
struct DebugDrawContext {
    DebugDrawContext();

    // Empties the lists (keeping their storage), normalises the direction, takes the keys and the
    // planes, and acts on keys that became pressed: 4, 2, 3 select mode 0, 1, 2; 1 flips the toggle.
    void beginFrame();
    // Builds the draw lists: unsorted primitives in layer and kind order, then the sorted ones.
    void endFrame();
    // Orders each layer's sorted primitives farthest first and merges the three kinds into entries.
    void sortPrimitives();
    // Makes the layer current, registering it when new.
    void pushLayer(uint32_t layerId);

    void resetInteraction();

    // The context the inspector's frame bracket uses; the default context from the start.
    static DebugDrawContext* current;

    bool toggle = false;
    int32_t mode = 0;
    // Interaction state, reset whenever the mode or the toggle changes.
    uint32_t hoveredId = 0;
    uint32_t activeId = 0;
    float hoveredDistance = FLT_MAX;
    uint64_t activeData = 0;

    DebugDrawList<uint32_t> wordStack;
    DebugDrawList<float> firstFloatStack;
    DebugDrawList<float> secondFloatStack;
    DebugDrawList<uint8_t> switchStack;
    DebugDrawList<DebugDrawMatrix> matrixStack;
    DebugDrawList<uint32_t> identifierStack;
    DebugDrawList<uint32_t> layerStack;

    // Layer k owns lists 3k, 3k + 1, 3k + 2 (triangles, lines, points) and record list k.
    DebugDrawList<DebugDrawList<DebugDrawVertex>> unsortedLists;
    DebugDrawList<DebugDrawList<DebugDrawVertex>> sortedLists;
    DebugDrawList<uint32_t> layerIds;
    uint32_t currentLayerIndex = 0;

    DebugDrawList<DebugDrawPrimitiveEntry> primitiveDrawList;
    bool sortedThisFrame = false;
    bool frameEnded = false;
    uint32_t openVertexCount = 0;
    uint32_t openKind = static_cast<uint32_t>(DebugDrawKind::None);

    DebugDrawList<DebugDrawList<DebugDrawRecord>> recordLists;
    DebugDrawList<uint8_t> sharedBuffer;
    DebugDrawList<DebugDrawRecordEntry> recordDrawList;

    DebugDrawInput input;
    std::array<bool, 5> keys = {};
    std::array<bool, 5> previousKeys = {};
    std::array<std::array<float, 4>, 6> planes = {};
    uint32_t planeCount = 0;
};

} // namespace Tessera
