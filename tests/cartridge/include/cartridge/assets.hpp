// The game's numbered assets: a header of four segment-addressed tables, the object (mesh-level)
// records, blobs of data that display lists and records point at, and the three name tables,
// each sorted by name as the registry's binary search needs; compressed into the ROM with their
// offsets in the loader's tables.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cartridge/cartridge.hpp"

namespace brelk::cartridge {

// Texel formats of the image records.
enum class ImageFormat : uint16_t { Rgba5551 = 0, Indexed8 = 2 };

struct ImageRecord {
    std::string name;  // up to 15 characters
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t texel_size = 0;  // the texel size code of the load (0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit)
    ImageFormat format = ImageFormat::Rgba5551;
    uint32_t texels = 0;    // a segment address in the asset (from `AssetBuilder::add_blob`)
    std::string palette;    // the name of one of the asset's palettes, empty none
};

struct PaletteRecord {
    std::string name;  // up to 15 characters
    uint8_t first_colour = 0;
    uint8_t last_colour = 0;
    uint32_t colours = 0;  // a segment address of 16-bit RGBA 5551 colours
};

// One level of detail of a mesh.
struct MeshLevel {
    uint16_t image_handle = 0;
    uint16_t flags = 0;
    float switch_distance = 0.0f;
    uint32_t display_list = 0;  // a segment address, 0 none
};

struct ObjectRecord {
    std::string name;  // compared on its first 15 characters
    float value = 0.0f;
    // Indices into the event-callback table of the screen that makes the object, in order.
    std::vector<int16_t> events;
    std::vector<MeshLevel> levels;  // at most 4
};

class AssetBuilder {
public:
    // An asset of segment `segment` (3 to 15) with exactly `object_count` objects: its blobs
    // begin right after the object records, so their segment addresses are known as they are
    // added.
    AssetBuilder(std::string name, uint8_t segment, uint32_t object_count);

    // Adds bytes (big-endian already) and returns their segment address.
    uint32_t add_blob(const std::vector<uint8_t>& bytes, uint32_t alignment = 8);
    // Adds 16-bit or 32-bit values as big-endian bytes; returns their segment address.
    uint32_t add_halfwords(const std::vector<uint16_t>& values);
    uint32_t add_words(const std::vector<uint32_t>& values);
    // The segment address of the next blob.
    uint32_t next_address(uint32_t alignment = 8) const;

    void add_image(const ImageRecord& image) { images_.push_back(image); }
    void add_palette(const PaletteRecord& palette) { palettes_.push_back(palette); }
    void add_object(const ObjectRecord& object);

    uint8_t segment() const { return segment_; }
    const std::string& name() const { return name_; }
    // The asset's bytes: header, object records, blobs, then the name tables and event records.
    std::vector<uint8_t> build() const;

private:
    uint32_t blob_base() const;
    std::string name_;
    uint8_t segment_;
    uint32_t object_count_;
    std::vector<uint8_t> blobs_;
    std::vector<ImageRecord> images_;
    std::vector<PaletteRecord> palettes_;
    std::vector<ObjectRecord> objects_;
};

// A colour in the 16-bit RGBA 5551 form of the image records, opaque.
uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b);
// A w x h picture for the screen in that form: a field of the first colour under a band of the
// second across its top (from under the top edge to two fifths of its height, as a logo or a panel
// has its heading there) and a border of the third, so that the picture is never one colour and
// shows which way up it is. The rows are stored bottom row first: the game draws every image it
// puts on the screen from its last row up (screen sprites, and the picture slots with what is
// pasted into them).
std::vector<uint16_t> screen_picture(uint32_t w, uint32_t h, uint16_t field, uint16_t band, uint16_t border);

// Loader table offsets: the ROM offsets of the sound-name tables (17) and of the assets (100).
constexpr uint32_t sound_name_table_offsets = 0x800A4470;
constexpr uint32_t sound_name_table_count = 17;
constexpr uint32_t asset_offsets = 0x800A44B4;
constexpr uint32_t asset_count = 100;

// Compresses an asset's bytes into free ROM space and enters its offset as asset `number`.
uint32_t add_asset(Cartridge& cartridge, uint32_t number, const std::vector<uint8_t>& bytes, const std::string& name);
inline uint32_t add_asset(Cartridge& cartridge, uint32_t number, const AssetBuilder& asset) {
    return add_asset(cartridge, number, asset.build(), asset.name());
}
// The same for sound-name table `number`: s32 count, then 20-byte entries whose first word is
// an offset from the table's first byte.
uint32_t add_sound_name_table(Cartridge& cartridge, uint32_t number, const std::vector<uint8_t>& bytes,
                              const std::string& name);
// Compresses any stream the game decompresses from a ROM offset that it holds elsewhere;
// returns the stream's ROM offset.
uint32_t add_stream(Cartridge& cartridge, const std::vector<uint8_t>& bytes, const std::string& name);

} // namespace brelk::cartridge
