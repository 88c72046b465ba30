// The art of a match, shared by its domains: textures and palettes in the formats the renderer
// samples, meshes and their display lists in the game's microcode family, and the blocks of names
// that the game's code reads at fixed places in its data.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cartridge/assets.hpp"
#include "cartridge/cartridge.hpp"

namespace brelk::cartridge::art {

// A 16-bit RGBA 5551 colour from 8-bit components.
constexpr uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b, bool opaque = true) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (opaque ? 1 : 0));
}

// Images in the layouts the RDP samples: rows of `width` texels, 4-bit texels two per byte with
// the first in the high nibble.
std::vector<uint8_t> pack_ci4(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& index);
std::vector<uint8_t> pack_ci8(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& index);
std::vector<uint8_t> pack_rgba16(uint32_t width, uint32_t height, const std::function<uint16_t(uint32_t, uint32_t)>& colour);
std::vector<uint8_t> halfwords(const std::vector<uint16_t>& values);

// What a texture shows, so that what is sampled can be told from the picture: four quadrants of
// distinct values, a checker of cells over them and a gradient across, each of the three
// optional. `quadrant` gives the base value of quadrant q (0 top left, 1 top right, 2 bottom
// left, 3 bottom right); `checker` the value of the odd cells of `cell` texels (or none);
// `shade` darkens or lightens by the fraction of the way down the texture, -1 to 1.
struct Pattern {
    std::array<uint8_t, 4> quadrant{};
    int checker = -1;
    uint32_t cell = 4;
    float shade = 0.0f;
};
// A colour-indexed texture from a pattern over a ramp of `shades` indices from `first`: each value
// is a position on the ramp, shifted by the gradient.
std::function<uint8_t(uint32_t, uint32_t)> pattern_indices(uint32_t width, uint32_t height, const Pattern& p,
                                                           uint8_t first, uint8_t shades);
// The same over RGBA colours: values are taken from `colours`, the gradient scales them.
std::function<uint16_t(uint32_t, uint32_t)> pattern_colours(uint32_t width, uint32_t height, const Pattern& p,
                                                            const std::vector<uint16_t>& colours);

// One vertex of a mesh, in game units in the model's frame (y up, z forward), with texture
// coordinates in texels and a normal.
struct Vertex {
    float x, y, z;
    float s, t;
    float nx, ny, nz;
};

// A texture a mesh loads itself, inside its display list: a colour-indexed image uses the palette
// in texture memory (the one its object carries, or one the list loads when `palette` is set).
struct MeshTexture {
    uint32_t address = 0;  // segment address of the texels
    uint16_t width = 0, height = 0;
    ImageFormat format = ImageFormat::Rgba5551;
    uint16_t texel_size = 2;  // 0 4-bit, 1 8-bit, 2 16-bit
    uint32_t palette = 0;     // segment address of 16-bit colours to load, 0 none
    uint8_t palette_first = 0, palette_last = 15;
};

// A vertex as the microcode loads it (16 bytes): units times 64 with x mirrored, texture
// coordinates in 10.5 fixed point, the normal (x mirrored) and an opaque alpha.
void put_vertex(std::vector<uint8_t>& out, const Vertex& v);

// A mesh: quads and triangles, emitted as a display list that sets its culling, turns texturing
// on, (optionally) loads its texture, loads its vertices in batches the microcode's vertex buffer
// holds and ends. A mesh draws from both sides unless it is marked one-sided: a surface only ever
// seen from the side its triangles face (boards, glass, stands, the ice) culls its back faces.
class Mesh {
public:
    Mesh& one_sided() {
        one_sided_ = true;
        return *this;
    }
    void triangle(const Vertex& a, const Vertex& b, const Vertex& c);
    // A quad a b c d, going round.
    void quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d);
    // A box from `low` to `high` whose faces each cover the texture from (s0, t0) to (s1, t1).
    void box(std::array<float, 3> low, std::array<float, 3> high, float s0, float t0, float s1, float t1);
    // A flat quad in the y plane, facing up, from (x0, z0) to (x1, z1), covering the texture.
    void floor(float x0, float z0, float x1, float z1, float y, float s0, float t0, float s1, float t1);
    // A wall from (x0, z0) to (x1, z1), from y0 up to y1, covering the texture once.
    void wall(float x0, float z0, float x1, float z1, float y0, float y1, float s0, float t0, float s1, float t1);
    bool empty() const { return vertices_.empty(); }
    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<std::array<uint16_t, 3>>& triangles() const { return triangles_; }

    // Adds the vertex data and the display list to an asset; returns the list's segment address.
    // Coordinates go to the microcode's space: units times 64 with x mirrored (the object matrices
    // mirror it back), which also turns every triangle round, so the list gives them the other way.
    uint32_t add_to(AssetBuilder& asset, const MeshTexture* texture = nullptr) const;

private:
    uint16_t add(const Vertex& v);
    std::vector<Vertex> vertices_;
    std::vector<std::array<uint16_t, 3>> triangles_;
    bool one_sided_ = false;
};

// An asset described before it is built: its images, palettes and objects (meshes of up to four
// levels), laid out by the builder once the number of objects is known. A level's texture is
// loaded either by its own list (`texture`, an image of the asset) or by the game before the list
// (`image`, level flag 0x1), which lets a display object put another image in its place; the
// game then needs the registry's handle of the image, which holds the directory the asset is
// registered as.
struct PlannedLevel {
    Mesh mesh;
    std::string texture;
    std::string image;
    uint16_t flags = 0;  // further level flags: 0x2 reload the inherited palette, 0x4 primitive colour
    float distance = 1e6f;
    // A texture of another asset the list loads itself (its segment address set), instead.
    MeshTexture foreign;
};
struct PlannedObject {
    std::string name;
    float value = 1.0f;
    std::vector<PlannedLevel> levels;
};
class AssetPlan {
public:
    AssetPlan(std::string name, uint8_t segment, uint32_t directory) : name_(std::move(name)), segment_(segment), directory_(directory) {}
    void image(const std::string& name, uint16_t width, uint16_t height, ImageFormat format, uint16_t texel_size,
               std::vector<uint8_t> texels, const std::string& palette = "");
    void palette(const std::string& name, std::vector<uint16_t> colours, uint8_t first = 0);
    // A data record of the first kind holding any bytes.
    void data(const std::string& name, std::vector<uint8_t> bytes);
    void object(PlannedObject object) { objects_.push_back(std::move(object)); }
    // An object that draws nothing (one level without a list).
    void empty_object(const std::string& name, float value = 1.0f);
    bool has_image(const std::string& name) const;
    const std::string& name() const { return name_; }
    // The asset's bytes; with `texels` given, the segment address of each image's texels too.
    std::vector<uint8_t> build(std::map<std::string, uint32_t>* texels = nullptr) const;

private:
    struct Image {
        ImageRecord record;
        std::vector<uint8_t> texels;
    };
    struct Data {
        std::string name;
        std::vector<uint8_t> bytes;
        uint8_t first = 0, last = 0;
    };
    std::string name_;
    uint8_t segment_;
    uint32_t directory_;
    std::vector<Image> images_;
    std::vector<Data> data_;
    std::vector<PlannedObject> objects_;
};

// A level that loads its own texture (an image of the asset), and one whose texture the game
// loads and a display object may replace.
PlannedLevel level(Mesh mesh, const std::string& texture, float distance = 1e6f);
PlannedLevel replaceable(Mesh mesh, const std::string& image, float distance = 1e6f);
// A scene of a scene directory (the asset loader's table of the same number as its asset): a
// tree of nodes, each naming an object of the loaded assets (kind 0) or an object instance whose
// behaviour the kind chooses, with its user word, place and orientation (rows: the node's axes
// in its parent's frame) and its render flags.
struct SceneNode {
    std::string name;
    uint32_t flags = 0;
    int16_t kind = 0, user = 0;
    std::array<float, 3> position{};
    std::vector<SceneNode> children;
    std::array<float, 9> orientation{1, 0, 0, 0, 1, 0, 0, 0, 1};
};
struct Scene {
    std::string name;
    SceneNode root;
};
// The directory's bytes, its entries sorted by name.
std::vector<uint8_t> scene_directory(const std::vector<Scene>& scenes);

// A 4-bit colour-indexed image of the asset, with no palette of its own.
void ci4(AssetPlan& plan, const std::string& name, uint32_t width, uint32_t height,
         const std::function<uint8_t(uint32_t, uint32_t)>& index);
// A 16-bit RGBA image of the asset.
void rgba16(AssetPlan& plan, const std::string& name, uint32_t width, uint32_t height,
            const std::function<uint16_t(uint32_t, uint32_t)>& colour);
// A pattern given top row first, as an image for the screen stores it: bottom row first (the
// game draws a screen sprite's image from its last row up).
template <typename Pattern>
auto bottom_row_first(uint32_t height, Pattern pattern) {
    return [height, pattern = std::move(pattern)](uint32_t x, uint32_t y) { return pattern(x, height - 1 - y); };
}
// A 16-bit RGBA image drawn as a screen sprite, given top row first: the game draws a sprite's
// image from its last row up, so the rows are stored bottom row first.
void screen_rgba16(AssetPlan& plan, const std::string& name, uint32_t width, uint32_t height,
                   const std::function<uint16_t(uint32_t, uint32_t)>& colour);

// A vertical cylinder of `sides` faces round the y axis from y0 to y1, with caps; the sides
// cover the texture's width once round, the caps its whole square.
Mesh cylinder(float radius, float y0, float y1, uint32_t sides, float w, float h);

// Text drawn in the game's first font as it lies in the image (its glyph table and 4-bit
// texture), each texel `scale` times over: the intensity 0-15 of each texel of a `width` x
// `height` field, the text centred in it.
struct TextMask {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> intensity;
    uint8_t at(uint32_t x, uint32_t y) const { return x < width && y < height ? intensity[y * width + x] : 0; }
};
TextMask text_mask(const Cartridge& cartridge, const std::string& text, uint32_t width, uint32_t height, uint32_t scale = 1);
// The width in texels the text takes in that font at that scale.
uint32_t text_width(const Cartridge& cartridge, const std::string& text, uint32_t scale = 1);

// The registry handle of image `index` of the asset registered as directory `directory`.
constexpr uint16_t image_handle(uint32_t directory, uint32_t index) { return static_cast<uint16_t>((directory << 12) | index); }
// Index of an image in an asset's sorted image table (the registry's index of it).
uint32_t image_index(const std::vector<std::string>& names, const std::string& name);

// A block of texts at fixed places of the game's data, each in its room up to the next one's place
// (the last one's room given). Placed as one span per text, named after the block.
struct FixedText {
    uint32_t address;
    std::string text;
};
void place_texts(Cartridge& cartridge, const std::string& block, const std::vector<FixedText>& texts, uint32_t last_room);
// A table of name addresses at a fixed place: the texts go into the game's data pool.
void place_name_table(Cartridge& cartridge, uint32_t address, const std::vector<std::string>& names, const std::string& name);

// A sprite-table entry of the game's screen sprites (32 bytes).
struct SpriteDef {
    uint32_t name = 0;  // address of the image name; 0 none
    int16_t x = 0, y = 0;
    int16_t width = -1, height = -1;
    std::array<int16_t, 4> clip{-1, -1, -1, -1};  // or red, green, blue, alpha bit with `coloured`
    uint16_t depth = 0;
    uint8_t alpha = 255;
    bool coloured = false;
    uint32_t callback = 0;
    uint32_t argument = 0;
};
void place_sprite_table(Cartridge& cartridge, uint32_t address, const std::vector<SpriteDef>& entries, const std::string& name);

// Whether texel (x, y) of a w x h cell lies on a lit segment of a seven-segment digit, the way a
// scoreboard shows it; the segments are `stroke` texels thick.
bool digit_lit(uint32_t digit, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t stroke);

// The league's teams' short names by team id, read back from the league block in the image.
std::vector<std::string> league_short_names(const Cartridge& cartridge);

} // namespace brelk::cartridge::art
