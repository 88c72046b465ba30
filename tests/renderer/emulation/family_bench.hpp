// A draw bench whose interpreter runs one microcode family's own table, with synthetic vertices in
// the RSP's slots so that triangle commands can be read back as face indices.
#pragma once
#include <initializer_list>
#include <utility>
#include <vector>

#include "draw_bench.hpp"
#include "emulation/gbi_families.hpp"
#include "emulation/gbi_handlers.hpp"

namespace harness {

inline constexpr uint32_t ListAt = 0x300000;

struct FamilyBench : DrawBench {
    explicit FamilyBench(void (*setup)(Tessera::GBI*), Tessera::GBIUCode family = Tessera::GBIUCode::F3D) {
        Tessera::RDPCommands::setupGBI(&table, true);
        setup(&table);
        table.family = uint32_t(family);
        interpreter.currentGBI = &table;
        rsp().setGBI(&table);
        rsp().viewports[0] = Tessera::RSPViewport{{160.0f, 120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}};
    }

    // Slots [0, count) hold vertices 0 to count - 1 of this workload, spread over the screen.
    void fillSlots(uint32_t count) {
        Tessera::DrawData& d = drawData();
        for (uint32_t slot = 0; slot < count; slot++) {
            rsp().vertexIndices[slot] = uint32_t(d.worldIndices.size());
            d.worldIndices.push_back(0);
            d.texcoords.insert(d.texcoords.end(), {0.0f, 0.0f});
            const Tessera::Vector4 screen{float(slot * 7 % 300), float(slot * 13 % 200), 0.5f, 0.0f};
            d.screenPositions.push_back(screen);
            d.transformedPositions.push_back(Tessera::Vector4{0.0f, 0.0f, 0.0f, 1.0f});
            Tessera::VertexBounds bounds{Tessera::FixedPointRect::around(screen.x, screen.y), {}};
            Tessera::texelBounds(0.0f, 0.0f, bounds.texcoords);
            d.vertexBounds.push_back(bounds);
        }
    }

    // Runs one command through the table; returns where the handler left the cursor, relative to
    // the command (0 unchanged, -1 ended).
    long run(uint32_t w0, uint32_t w1) {
        Tessera::DisplayListCommand* at = reinterpret_cast<Tessera::DisplayListCommand*>(guestMemory() + ListAt);
        at->w0 = w0;
        at->w1 = w1;
        Tessera::DisplayListCommand* cursor = at;
        if (const Tessera::GBICommandHandler handler = table.handlers[w0 >> 24]) handler(&state, &cursor);
        return cursor == nullptr ? -1 : long(cursor - at);
    }

    // Writes the commands at an address and interprets them as a display list.
    void list(std::initializer_list<std::pair<uint32_t, uint32_t>> commands, uint32_t address = ListAt) {
        write(commands, address);
        interpreter.processDisplayLists(address, reinterpret_cast<Tessera::DisplayListCommand*>(guestMemory() + address));
    }
    static void write(std::initializer_list<std::pair<uint32_t, uint32_t>> commands, uint32_t address) {
        for (const auto& [w0, w1] : commands) {
            storeCommand(address, w0, w1);
            address += 8;
        }
    }

    const std::vector<uint32_t>& faces() { return drawData().faceIndices; }

    Tessera::GBI table;
};

} // namespace harness
