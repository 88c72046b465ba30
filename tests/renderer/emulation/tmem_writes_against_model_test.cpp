// The emulation's TMEM writes against the literal model, byte for byte, on random tiles, images
// and coordinates over random guest memory, including loads that wrap, skip rows, split 32-bit
// texels, step by dxt and reach past guest memory.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/guest_memory.hpp"
#include "emulation/tmem_writes.hpp"
#include "emulation_harness.hpp"
#include "tmem_writes_model.hpp"

namespace tmem_writes_against_model_test {
namespace {

// Memory between the two spans keeps whatever it held; both sides read the same bytes there, so a
// comparison still holds.
constexpr uint32_t RandomSpan = 0x800000; // random bytes at the bottom of guest memory
constexpr uint32_t TopSpan = 0x10000;     // and at its top

// The fill draws from the same generator as the loads, so changing either span changes every load
// that follows.
void fillGuest(std::mt19937& random) {
    uint8_t* guest = harness::guestMemory();
    for (uint32_t a = 0; a < RandomSpan; a += 4) {
        const uint32_t word = random();
        std::memcpy(guest + a, &word, 4);
    }
    for (uint32_t a = Tessera::RDRAMWindowSize - TopSpan; a < Tessera::RDRAMWindowSize; a += 4) {
        const uint32_t word = random();
        std::memcpy(guest + a, &word, 4);
    }
}

struct RandomLoad {
    Tessera::TileDescriptor tile;
    Tessera::TextureImage image;
};

RandomLoad randomLoad(std::mt19937& random, bool block) {
    // n must not be 0. The plain remainder, unlike the standard distributions, gives the same
    // numbers with every standard library.
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    RandomLoad load;
    Tessera::TileDescriptor& t = load.tile;
    // Format 0 comes up in 1/4 + 3/4 * 1/5 = 40% of loads; with size 3 in a quarter of them, about
    // one load in ten takes the split 32-bit path.
    t.fmt = uint8_t(below(4) == 0 ? 0 : below(5));
    t.siz = uint8_t(below(4));
    // A line of 0 makes every row land on the same words and bypasses the skipping of rows that
    // would be overwritten.
    t.line = uint16_t(below(8) == 0 ? 0 : below(80));
    t.tmem = uint16_t(below(512));
    Tessera::TextureImage& image = load.image;
    // The image's size is drawn apart from the tile's: the first sets the row pitch in RDRAM, the
    // second the number of words loaded.
    image.siz = uint8_t(below(4));
    image.width = uint16_t(1 + below(below(2) ? 64 : 1024));
    image.fmt = t.fmt;
    // Mostly inside the random bytes; now and then near or past the top of guest memory.
    const uint32_t where = below(16);
    if (where == 0) {
        image.address = Tessera::RDRAMWindowSize - below(TopSpan / 2);
    } else if (where == 1) {
        // These addresses lie beyond the guest window, so both sides must leave TMEM untouched.
        image.address = 0x7FFF0000u + below(0x10000);
    } else {
        // Starting in the lower half keeps the load inside the random bytes: the last row is at
        // most 271, at up to 4096 bytes a row, a little over 1 MiB.
        image.address = below(RandomSpan / 2);
    }
    if (block) {
        t.uls = uint16_t(below(64));
        t.ult = uint16_t(below(4));
        // One load in eight draws the last texel without regard to the first, so it can fall
        // before it, and then nothing is written.
        t.lrs = uint16_t(below(8) == 0 ? below(64) : t.uls + below(2048 - t.uls));
        // Steps above 2048 can cross two rows in one word: with 4095 the second word brings the
        // counter to 2047 + 4095 = 6142, two steps.
        t.lrt = uint16_t(below(4) == 0 ? 2048 * below(2) : below(4096)); // dxt
    } else {
        t.uls = uint16_t(below(256));
        t.ult = uint16_t(below(64));
        t.lrs = uint16_t(below(8) == 0 ? below(256) : t.uls + below(below(2) ? 128 : 1024));
        // Coordinates are in quarter texels here, so the tall case reaches about 256 rows, enough
        // to overwrite TMEM several times. The last row is never before the first.
        t.lrt = uint16_t(t.ult + below(below(4) == 0 ? 1024 : 128));
    }
    return load;
}

tmem_model::Load modelLoad(const RandomLoad& load) {
    tmem_model::Load m;
    m.fmt = load.tile.fmt;
    m.siz = load.tile.siz;
    m.line = load.tile.line;
    m.tmem = load.tile.tmem;
    m.uls = load.tile.uls;
    m.ult = load.tile.ult;
    m.lrs = load.tile.lrs;
    m.lrt = load.tile.lrt;
    m.imageAddress = load.image.address;
    m.imageSiz = load.image.siz;
    m.imageWidth = load.image.width;
    return m;
}

// The image format is left out because randomLoad makes it equal to the tile's.
std::string describe(const RandomLoad& load) {
    const Tessera::TileDescriptor& t = load.tile;
    return "tile fmt " + std::to_string(t.fmt) + " siz " + std::to_string(t.siz) + " line " + std::to_string(t.line) + " tmem " +
           std::to_string(t.tmem) + " coords " + std::to_string(t.uls) + "," + std::to_string(t.ult) + "," + std::to_string(t.lrs) +
           "," + std::to_string(t.lrt) + " image " + std::to_string(load.image.address) + " siz " + std::to_string(load.image.siz) +
           " width " + std::to_string(load.image.width);
}

TEST(TMEMWritesAgainstModel, RandomLoadsWriteTheSameBytes) {
    std::mt19937 random(20240611);
    fillGuest(random);
    using Write = bool (*)(uint8_t*, const Tessera::TileDescriptor&, const Tessera::TextureImage&, const uint8_t*);
    using ModelWrite = void (*)(tmem_model::Memory&, const tmem_model::Load&, const uint8_t*);
    struct Kind {
        const char* name;
        Write write;
        ModelWrite model;
        bool block;
    };
    // All kinds draw from one generator, so a kind added at the end leaves the loads of the
    // earlier ones unchanged.
    const Kind kinds[] = {{"tile", Tessera::writeTileLoad, tmem_model::loadTile, false},
                          {"block", Tessera::writeBlockLoad, tmem_model::loadBlock, true},
                          {"palette", Tessera::writeTLUTLoad, tmem_model::loadTLUT, false}};
    for (const Kind& kind : kinds) {
        // TMEM carries over from load to load, as it does between the loads of a frame.
        tmem_model::Memory expected;
        // Both sides start from the same random bytes, so a write made by one side alone shows up
        // as a difference.
        for (uint8_t& byte : expected) byte = uint8_t(random());
        tmem_model::Memory actual = expected;
        for (int i = 0; i < 1500; i++) {
            const RandomLoad load = randomLoad(random, kind.block);
            kind.write(actual.data(), load.tile, load.image, harness::guestMemory());
            kind.model(expected, modelLoad(load), harness::guestMemory());
            // Comparing after every load names the first one that differs, before later loads can
            // cover it; a failure ends the whole test, including the kinds still to come.
            ASSERT_EQ(std::memcmp(actual.data(), expected.data(), expected.size()), 0) << kind.name << " load " << i << ": " << describe(load);
        }
    }
}

} // namespace
} // namespace tmem_writes_against_model_test
