// The asset format and its place in the ROM.
#include "cartridge/assets.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cartridge/streams.hpp"

namespace brelk::cartridge {

namespace {

// Builds one asset as a block of bytes and places such blocks, as LZSS streams, in a cartridge
// together with the table entry that locates them. The caller fixes the object count first, adds
// blobs and gets their segment addresses back, puts those addresses into the records, and then
// calls build(). This works because blobs sit straight behind the header and the object records,
// whose size the count settles. build() appends the name-sorted tables after the blobs and fills
// in the header last. Numbers are stored big-endian.
constexpr uint32_t header_size = 0x20;
// A word for the number of levels, then room for four levels of 12 bytes: 4 + 4 * 12 = 52.
constexpr uint32_t object_record_size = 52;
constexpr uint32_t object_name_size = 24;
constexpr uint32_t event_record_size = 16;
constexpr uint32_t image_record_size = 32;
constexpr uint32_t data_record_size = 24;
constexpr uint32_t name_room = 16;

void put16(std::vector<uint8_t>& out, std::size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

void put32(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Copies the name without a terminator. The callers have just grown the buffer with zeros, so a
// name of at most 15 characters leaves at least one zero byte in its 16-byte field.
void put_name(std::vector<uint8_t>& out, std::size_t at, const std::string& name, const std::string& asset) {
    if (name.empty() || name.size() >= name_room) {
        throw CartridgeError("the name \"" + name + "\" in asset '" + asset + "' must have 1 to 15 characters");
    }
    std::memcpy(out.data() + at, name.data(), name.size());
}

// Rounds the size up to a multiple of the alignment with zero bytes: 13 bytes aligned to 8 become
// 16, and 16 stay 16.
void align(std::vector<uint8_t>& bytes, std::size_t alignment) {
    bytes.resize((bytes.size() + alignment - 1) / alignment * alignment, 0);
}

// The order of the registry's comparison: unsigned bytes, a shorter name first.
bool name_less(const std::string& a, const std::string& b) {
    // The casts matter where char is signed: without them a byte of 0x80 or more would sort before
    // the ASCII letters.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
    });
}

// Returns pointers into the given vector, so they hold only while that vector is left unchanged.
// Sorting puts equal names side by side, which is why comparing neighbours is enough to find a
// duplicate.
template <typename Record>
std::vector<const Record*> sorted_by_name(const std::vector<Record>& records, const std::string& asset) {
    std::vector<const Record*> sorted;
    for (const Record& record : records) sorted.push_back(&record);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Record* a, const Record* b) { return name_less(a->name, b->name); });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i - 1]->name == sorted[i]->name) {
            throw CartridgeError("the name \"" + sorted[i]->name + "\" is given twice in asset '" + asset + "'");
        }
    }
    return sorted;
}

// The table is placed by the first call that needs it. Later calls find a span of the same name
// starting at the same offset and reuse it, so entries of several assets end up in one table; the
// count is used only for the first placement.
Region loader_table(Cartridge& cartridge, uint32_t guest, uint32_t count, const char* name) {
    const uint32_t offset = rom_offset_of(guest);
    uint32_t start = 0;
    if (const Cartridge::Span* span = cartridge.span_at(offset, &start); span && start == offset && span->name == name) {
        return Region(cartridge, offset, span->size, span->name);
    }
    return cartridge.place_guest(guest, 4 * count, name);
}

} // namespace

AssetBuilder::AssetBuilder(std::string name, uint8_t segment, uint32_t object_count)
    : name_(std::move(name)), segment_(segment), object_count_(object_count) {
    // The message reads name_, since the parameter has been moved from by now.
    if (segment < 3 || segment > 15) throw CartridgeError("asset '" + name_ + "' has segment " + std::to_string(segment));
}

// Offset of the first blob from the start of the asset. It depends on the declared object count,
// not on the objects added so far, so addresses handed out early stay right.
uint32_t AssetBuilder::blob_base() const { return header_size + object_record_size * object_count_; }

// The offset is aligned from the start of the asset, not of the blobs. With segment 3, one object
// and alignment 8, the base is 32 + 52 = 84, which rounds up to 88 and gives 0x03000058.
uint32_t AssetBuilder::next_address(uint32_t alignment) const {
    const std::size_t at = (blob_base() + blobs_.size() + alignment - 1) / alignment * alignment;
    return (uint32_t{segment_} << 24) | static_cast<uint32_t>(at);
}

uint32_t AssetBuilder::add_blob(const std::vector<uint8_t>& bytes, uint32_t alignment) {
    const uint32_t address = next_address(alignment);
    // Pads up to the aligned offset, turned back into a position among the blobs: offset 88 with
    // base 84 leaves 4 zero bytes.
    blobs_.resize((address & 0xFFFFFF) - blob_base(), 0);
    blobs_.insert(blobs_.end(), bytes.begin(), bytes.end());
    return address;
}

uint32_t AssetBuilder::add_halfwords(const std::vector<uint16_t>& values) {
    std::vector<uint8_t> bytes(2 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) put16(bytes, 2 * i, values[i]);
    return add_blob(bytes);
}

uint32_t AssetBuilder::add_words(const std::vector<uint32_t>& values) {
    std::vector<uint8_t> bytes(4 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) put32(bytes, 4 * i, values[i]);
    return add_blob(bytes);
}

// A fifth level would run into the next object's record, hence the limit. Duplicate names are not
// noticed here but in build().
void AssetBuilder::add_object(const ObjectRecord& object) {
    if (objects_.size() == object_count_) {
        throw CartridgeError("asset '" + name_ + "' was made for " + std::to_string(object_count_) + " objects");
    }
    if (object.levels.size() > 4) throw CartridgeError("object \"" + object.name + "\" has more than four levels");
    objects_.push_back(object);
}

std::vector<uint8_t> AssetBuilder::build() const {
    // A missing object would leave a gap, because the blob addresses already count on room for its
    // record.
    if (objects_.size() != object_count_) {
        throw CartridgeError("asset '" + name_ + "' has " + std::to_string(objects_.size()) + " of its " +
                             std::to_string(object_count_) + " objects");
    }
    const uint32_t segment = uint32_t{segment_} << 24;
    // The header and object records start as zeros and are filled in place below, so unused levels
    // of an object stay zero.
    std::vector<uint8_t> out(blob_base(), 0);
    out.insert(out.end(), blobs_.begin(), blobs_.end());
    // All the tables below have records whose sizes are multiples of 8, so this one step keeps
    // each of them aligned.
    align(out, 8);

    // Objects keep their given order (the object records follow it); their name index is
    // sorted, so object records are laid out in the sorted order as well.
    const auto objects = sorted_by_name(objects_, name_);
    // One list shared by all objects, in the sorted order of their names.
    std::vector<int16_t> events;
    const uint32_t names_at = static_cast<uint32_t>(out.size());
    out.resize(names_at + object_name_size * objects.size(), 0);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const ObjectRecord& object = *objects[i];
        const std::size_t at = names_at + object_name_size * i;
        put_name(out, at, object.name, name_);
        // Stores the bit pattern unchanged rather than converting the number.
        put32(out, at + 0x10, std::bit_cast<uint32_t>(object.value));
        put16(out, at + 0x14, static_cast<uint16_t>(object.events.size()));
        // Index of this object's first event, so it must be written before its events are
        // appended. Two objects with 2 and 3 events get the first indices 0 and 2.
        put16(out, at + 0x16, static_cast<uint16_t>(events.size()));
        events.insert(events.end(), object.events.begin(), object.events.end());
        // The same index i serves the name entry and the object record, which keeps the two in
        // step.
        const std::size_t record = header_size + object_record_size * i;
        put32(out, record, static_cast<uint32_t>(object.levels.size()));
        for (std::size_t k = 0; k < object.levels.size(); ++k) {
            const MeshLevel& level = object.levels[k];
            put16(out, record + 4 + 12 * k, level.image_handle);
            put16(out, record + 6 + 12 * k, level.flags);
            put32(out, record + 8 + 12 * k, std::bit_cast<uint32_t>(level.switch_distance));
            put32(out, record + 12 + 12 * k, level.display_list);
        }
    }
    const uint32_t events_at = static_cast<uint32_t>(out.size());
    out.resize(events_at + event_record_size * events.size(), 0);
    // Only the halfword at byte 6 of each 16-byte event record is set; the rest stays zero.
    for (std::size_t j = 0; j < events.size(); ++j) put16(out, events_at + event_record_size * j + 6, static_cast<uint16_t>(events[j]));

    // The palettes are sorted before the images are written, because an image refers to its
    // palette by sorted position.
    const auto palettes = sorted_by_name(palettes_, name_);
    const uint32_t palettes_at = static_cast<uint32_t>(out.size());
    out.resize(palettes_at + data_record_size * palettes.size(), 0);
    for (std::size_t i = 0; i < palettes.size(); ++i) {
        const std::size_t at = palettes_at + data_record_size * i;
        put_name(out, at, palettes[i]->name, name_);
        out[at + 0x10] = palettes[i]->first_colour;
        out[at + 0x11] = palettes[i]->last_colour;
        put32(out, at + 0x14, palettes[i]->colours);
    }
    const auto images = sorted_by_name(images_, name_);
    const uint32_t images_at = static_cast<uint32_t>(out.size());
    out.resize(images_at + image_record_size * images.size(), 0);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const ImageRecord& image = *images[i];
        const std::size_t at = images_at + image_record_size * i;
        put_name(out, at, image.name, name_);
        put16(out, at + 0x10, image.width);
        put16(out, at + 0x12, image.height);
        put16(out, at + 0x14, image.texel_size);
        put16(out, at + 0x16, static_cast<uint16_t>(image.format));
        put32(out, at + 0x18, image.texels);
        // An image without a palette keeps -1, stored as 0xFFFF.
        int16_t palette = -1;
        if (!image.palette.empty()) {
            auto found = std::find_if(palettes.begin(), palettes.end(), [&](auto* p) { return p->name == image.palette; });
            if (found == palettes.end()) {
                throw CartridgeError("image \"" + image.name + "\" names the palette \"" + image.palette +
                                     "\" that asset '" + name_ + "' lacks");
            }
            // The position among the sorted palettes, not the order of adding: with "ice" added
            // before "blue", an image naming "ice" gets 1.
            palette = static_cast<int16_t>(found - palettes.begin());
        }
        put16(out, at + 0x1C, static_cast<uint16_t>(palette));
    }
    // Each table's segment address; an empty table's is that of its place all the same, so
    // that every header word carries the segment number.
    put32(out, 0x00, segment | names_at);
    // Each count follows the address of its table. The object records need no word of their own,
    // since they start at 0x20 and are as many as the names.
    put32(out, 0x04, static_cast<uint32_t>(objects.size()));
    put32(out, 0x08, segment | events_at);
    put32(out, 0x0C, static_cast<uint32_t>(events.size()));
    put32(out, 0x10, segment | images_at);
    put32(out, 0x14, static_cast<uint32_t>(images.size()));
    put32(out, 0x18, segment | palettes_at);
    put32(out, 0x1C, static_cast<uint32_t>(palettes.size()));
    return out;
}

// Expects components from 0 to 255 and drops their low three bits; the last bit, alpha, is set.
// For example (255, 128, 0) gives 0xF800 | 0x0400 | 1 = 0xFC01.
uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | 1);
}

std::vector<uint16_t> screen_picture(uint32_t w, uint32_t h, uint16_t field, uint16_t band, uint16_t border) {
    std::vector<uint16_t> texels(w * h, field);
    for (uint32_t y = 0; y < h; ++y) {
        uint16_t* row = &texels[(h - 1 - y) * w];  // screen row y, stored from the bottom
        for (uint32_t x = 0; x < w; ++x) {
            // The border is tested first and so wins over the band. With h = 10 the band reaches
            // up to row 3, and row 0 is border.
            if (x == 0 || y == 0 || x + 1 == w || y + 1 == h) row[x] = border;
            else if (y < 2 * h / 5) row[x] = band;
        }
    }
    return texels;
}

uint32_t add_stream(Cartridge& cartridge, const std::vector<uint8_t>& bytes, const std::string& name) {
    return cartridge.allocate_bytes(lzss_stream(bytes), name);
}

uint32_t add_asset(Cartridge& cartridge, uint32_t number, const std::vector<uint8_t>& bytes, const std::string& name) {
    // Checked before anything is placed, as the number also selects the word written in the table.
    if (number >= asset_count) throw CartridgeError("asset number " + std::to_string(number) + " of '" + name + "'");
    Region table = loader_table(cartridge, asset_offsets, asset_count, "asset offsets");
    const uint32_t offset = add_stream(cartridge, bytes, "asset " + std::to_string(number) + " " + name);
    table.u32(4 * number, offset);
    return offset;
}

// Takes the same path as add_asset(), with a table and a limit of its own.
uint32_t add_sound_name_table(Cartridge& cartridge, uint32_t number, const std::vector<uint8_t>& bytes,
                              const std::string& name) {
    if (number >= sound_name_table_count) {
        throw CartridgeError("sound-name table number " + std::to_string(number) + " of '" + name + "'");
    }
    Region table = loader_table(cartridge, sound_name_table_offsets, sound_name_table_count, "sound-name table offsets");
    const uint32_t offset = add_stream(cartridge, bytes, "sound-name table " + std::to_string(number) + " " + name);
    table.u32(4 * number, offset);
    return offset;
}

} // namespace brelk::cartridge
