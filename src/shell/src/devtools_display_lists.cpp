// The display-list walkers of the developer instruments: the statistics line, the viewer, the
// colour image drawn most and the camera matrix. They only read guest memory.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "brelk/devtools.hpp"
#include "instruments.hpp"
#include "platform/thread.hpp"

namespace brelk::devtools {
namespace {

// The walks read only the first 8 MiB of guest memory, stop a list that never ends after this
// many commands and a call chain deeper than the call stack.
constexpr uint32_t walk_mask = 0x7FFFFF;
constexpr int command_limit = 200000;
constexpr int call_stack_size = 16;

// Opcodes of the game's display-list format.
namespace op {
constexpr uint8_t matrix = 0x01;
constexpr uint8_t move_memory = 0x03;
constexpr uint8_t vertex = 0x04;
constexpr uint8_t call = 0x06;
constexpr uint8_t second_triangle = 0xB1;
constexpr uint8_t end = 0xB8;
constexpr uint8_t other_mode_low = 0xB9;
constexpr uint8_t other_mode_high = 0xBA;
constexpr uint8_t move_word = 0xBC;
constexpr uint8_t triangle = 0xBF;
constexpr uint8_t texture_rectangle = 0xE4;
constexpr uint8_t texture_rectangle_flipped = 0xE5;
constexpr uint8_t scissor = 0xED;
constexpr uint8_t fill_rectangle = 0xF6;
constexpr uint8_t fill_color = 0xF7;
constexpr uint8_t primitive_color = 0xFA;
constexpr uint8_t environment_color = 0xFB;
constexpr uint8_t combine = 0xFC;
constexpr uint8_t texture_image = 0xFD;
constexpr uint8_t color_image = 0xFF;
} // namespace op

// The two matrix values are flags, tested singly in bits 16 to 23 of the first word. The viewport
// value has to match that whole byte, and the segment value is compared with the word's lowest
// byte.
constexpr uint8_t matrix_projection = 0x01;
constexpr uint8_t matrix_load = 0x02;
constexpr uint8_t move_memory_viewport = 0x80;
constexpr uint8_t move_word_segment = 0x06;

// Guest values at an offset into guest memory: words in host order, halfwords swizzled.
uint32_t word_at(const uint8_t* rdram, uint32_t offset) {
    uint32_t value;
    // The mask keeps the read inside 8 MiB and on a word boundary, whatever address a list holds:
    // 0x800006 reads the word at 0x000004.
    std::memcpy(&value, rdram + (offset & 0x7FFFFCu), sizeof value);
    return value;
}
uint16_t halfword_at(const uint8_t* rdram, uint32_t offset) {
    uint16_t value;
    // In a little-endian host word the guest's first halfword sits in the upper two bytes, hence
    // the flip of bit 1: guest offset 0x10 is read from 0x12, and 0x12 from 0x10.
    std::memcpy(&value, rdram + (((offset & 0x7FFFFEu) ^ 2u)), sizeof value);
    return value;
}
int16_t signed_halfword_at(const uint8_t* rdram, uint32_t offset) { return static_cast<int16_t>(halfword_at(rdram, offset)); }

uint8_t opcode_of(uint32_t w0) { return static_cast<uint8_t>(w0 >> 24); }
uint8_t params_of(uint32_t w0) { return static_cast<uint8_t>(w0 >> 16); }

struct Command {
    // An offset into guest memory, already masked, and not a 0x80000000 address.
    uint32_t address;
    uint32_t w0;
    uint32_t w1;
    uint8_t opcode;
};

// One walk through a list and the lists it calls. Use: while (walk.next(command)) { look at
// it; walk.follow(command); }
class ListWalk {
public:
    ListWalk(const uint8_t* rdram, uint32_t address) : rdram_(rdram), cursor_(address & walk_mask) {}

    // The next command; false once the list has ended or the command limit is reached.
    bool next(Command& command) {
        if (ended_) return false;
        // The end test comes first, so a list that ends exactly on the limit isn't marked as cut
        // off; the mark needs a request for one more command.
        if (commands_ == command_limit) {
            cut_off_ = true;
            return false;
        }
        command.address = cursor_;
        command.w0 = word_at(rdram_, cursor_);
        command.w1 = word_at(rdram_, cursor_ + 4);
        command.opcode = opcode_of(command.w0);
        // The cursor moves on before follow() runs, so a call pushes the address of the command
        // after it. The mask wraps a walk past 8 MiB to offset 0.
        cursor_ = (cursor_ + 8) & walk_mask;
        ++commands_;
        return true;
    }

    // What the command does to the walk itself: calls, jumps, returns and segments.
    void follow(const Command& command) {
        // Callers look at a command before passing it here, so they resolve addresses and read the
        // depth as they stood when the walk reached it.
        switch (command.opcode) {
        case op::call:
            // A zero parameter byte is a call that comes back. Other values jump without a push,
            // so the end of the target list returns to the caller of the list that jumped.
            if (params_of(command.w0) == 0) {
                // A seventeenth open call ends the whole walk, as stack_ has no slot left for its
                // return address.
                if (depth_ == call_stack_size) {
                    ended_ = true;
                    return;
                }
                stack_[depth_++] = cursor_;
            }
            cursor_ = resolve(command.w1);
            break;
        case op::end:
            if (depth_ == 0) {
                ended_ = true;
            } else {
                cursor_ = stack_[--depth_];
            }
            break;
        case op::move_word:
            // The segment number sits in bits 10 to 13: a first word of 0xBC001806 has the low
            // byte 06 and sets segment 6.
            if ((command.w0 & 0xFF) == move_word_segment) segments_[(command.w0 >> 10) & 0xF] = command.w1 & walk_mask;
            break;
        default:
            break;
        }
    }

    // The low four bits of the top byte pick the segment, and the mask removes that byte after the
    // base is added. With segment 6 at 0x200000, 0x06001000 becomes 0x201000. A 0x80 address picks
    // segment 0, whose base is 0 until a list sets it.
    uint32_t resolve(uint32_t segmented) const { return (segmented + segments_[(segmented >> 24) & 0xF]) & walk_mask; }
    int depth() const { return depth_; }
    // Commands read, the last one included; one more than the limit when the walk was cut off.
    int commands_read() const { return cut_off_ ? command_limit + 1 : commands_; }

private:
    const uint8_t* rdram_;
    uint32_t cursor_;
    uint32_t segments_[16] = {};
    uint32_t stack_[call_stack_size] = {};
    int depth_ = 0;
    int commands_ = 0;
    bool ended_ = false;
    bool cut_off_ = false;
};

bool is_drawing(uint8_t opcode) {
    return opcode == op::triangle || opcode == op::texture_rectangle || opcode == op::texture_rectangle_flipped ||
           opcode == op::fill_rectangle;
}

// Drawing commands per colour image, in the order the images were first set. The table of the
// calling thread is reused, so that a walk every frame allocates nothing once it has grown.
class ColorImageCounts {
public:
    // Clearing wipes what an earlier object on this thread counted, so two of these must not be in
    // use on one thread at the same time.
    ColorImageCounts() : images_(table()) { images_.clear(); }

    void set_current(uint32_t address) { current_ = index_of(address); }
    void count_drawing() {
        // Drawing before the first colour image command is booked under address 0.
        if (current_ == none) current_ = index_of(0);
        ++images_[current_].second;
    }
    const std::vector<std::pair<uint32_t, int>>& images() const { return images_; }

private:
    static constexpr std::size_t none = ~std::size_t{0};

    static std::vector<std::pair<uint32_t, int>>& table() {
        static platform::ThreadScratch<std::vector<std::pair<uint32_t, int>>> imagesPerThread;
        std::vector<std::pair<uint32_t, int>>& images = imagesPerThread.get();
        return images;
    }
    // Adds an unknown address with a count of 0, so an image that is set but not drawn to is
    // listed too. It gives an index, not a pointer, because emplace_back may move the entries.
    std::size_t index_of(uint32_t address) {
        for (std::size_t i = 0; i < images_.size(); ++i) {
            if (images_[i].first == address) return i;
        }
        images_.emplace_back(address, 0);
        return images_.size() - 1;
    }

    std::vector<std::pair<uint32_t, int>>& images_;
    std::size_t current_ = none;
};

// The sixteen integer halves come first and the sixteen fractions 32 bytes later, row by row.
// Integer 0xFFFF with fraction 0x8000 joins to 0xFFFF8000, which is -32768 as a signed value and
// gives -0.5.
void read_fixed_point_matrix(const uint8_t* rdram, uint32_t address, double matrix[4][4]) {
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t integer = halfword_at(rdram, address + 2 * k);
        const uint32_t fraction = halfword_at(rdram, address + 32 + 2 * k);
        matrix[k / 4][k % 4] = static_cast<int32_t>(integer << 16 | fraction) / 65536.0;
    }
}

// The separate declaration carries the format attribute, which lets the compiler check the
// arguments against the format string.
void append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& text, const char* format, ...) {
    char piece[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(piece, sizeof piece, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text would have, so it is capped at the 255 characters
    // that piece can hold. A negative result means an error and adds nothing.
    if (length > 0) text.append(piece, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof piece - 1));
}

// BRELK_DL_VIEW: a window of game time, or every 60th list.
struct ViewSetting {
    bool on = false;
    bool window = false;
    double from = 0.0;
    double to = 0.0;
};

ViewSetting read_view_setting() {
    ViewSetting setting;
    const char* value = std::getenv("BRELK_DL_VIEW");
    if (value == nullptr) return setting;
    setting.on = true;
    // The window needs both numbers: 12.5-20 sets it, while a plain 1 leaves it off and selects
    // every 60th list.
    setting.window = std::sscanf(value, "%lf-%lf", &setting.from, &setting.to) == 2;
    return setting;
}

// Being set is enough; even a value of 0 turns the statistics on.
bool read_stats_setting() { return std::getenv("BRELK_DL_STATS") != nullptr; }

instruments::LazySetting<bool> stats_setting(read_stats_setting);
instruments::LazySetting<ViewSetting> view_setting(read_view_setting);
// Display lists seen by each instrument since the start; only the Gfx Thread counts.
uint64_t stats_lists = 0;
uint64_t viewed_lists = 0;

// Walks the list once, counting commands. Of the texture addresses the first is kept; of the
// colours, the combiner and the other modes, the last value seen.
void print_stats(const uint8_t* rdram, uint32_t address, uint64_t list_number) {
    int calls = 0, vertex_loads = 0, triangles = 0, fill_rectangles = 0, texture_rectangles = 0;
    int texture_loads = 0, nonzero_textures = 0;
    uint32_t fill = 0, first_texture = 0, primitive = 0, environment = 0, combine_high = 0, combine_low = 0;
    uint32_t other_high = 0, other_low = 0;
    bool texture_seen = false;
    ColorImageCounts images;

    ListWalk walk(rdram, address);
    Command command;
    while (walk.next(command)) {
        const uint32_t w1 = command.w1;
        switch (command.opcode) {
        case op::call: ++calls; break;
        case op::vertex: ++vertex_loads; break;
        case op::triangle: ++triangles; break;
        case op::fill_rectangle: ++fill_rectangles; break;
        case op::texture_rectangle:
        case op::texture_rectangle_flipped: ++texture_rectangles; break;
        case op::fill_color: fill = w1; break;
        case op::primitive_color: primitive = w1; break;
        case op::environment_color: environment = w1; break;
        case op::combine:
            combine_high = command.w0 & 0xFFFFFF;
            combine_low = w1;
            break;
        case op::other_mode_high: other_high = w1; break;
        case op::other_mode_low: other_low = w1; break;
        case op::texture_image: {
            const uint32_t texture = walk.resolve(w1);
            ++texture_loads;
            if (!texture_seen) first_texture = texture;
            texture_seen = true;
            // Looks at the first 64 bytes of the texture and counts it once if a word there isn't
            // 0, so the line shows how many loads point at something other than zeroed memory.
            for (uint32_t i = 0; i < 16; ++i) {
                if (word_at(rdram, texture + 4 * i) != 0) {
                    ++nonzero_textures;
                    break;
                }
            }
            break;
        }
        case op::color_image: images.set_current(walk.resolve(w1)); break;
        default: break;
        }
        if (is_drawing(command.opcode)) images.count_drawing();
        walk.follow(command);
    }

    std::string line;
    append(line, "[brelk] dl#%llu @%08X: cmds=%d calls=%d vtx=%d tri=%d fillrect=%d texrect=%d fill=%08X cimg:",
           static_cast<unsigned long long>(list_number), address, walk.commands_read(), calls, vertex_loads, triangles,
           fill_rectangles, texture_rectangles, fill);
    append(line, " timg=%d(nonzero %d, first %06X) prim=%08X env=%08X comb=%06X:%08X omH=%08X omL=%08X", texture_loads,
           nonzero_textures, first_texture, primitive, environment, combine_high, combine_low, other_high, other_low);
    std::vector<std::pair<uint32_t, int>> sorted = images.images();
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [image, count] : sorted) append(line, " %06X(%d)", image, count);
    line += '\n';
    // One call for the whole line keeps other threads' stdio output from landing in its middle.
    std::fputs(line.c_str(), stderr);
}

void print_view(const uint8_t* rdram, uint32_t address) {
    std::fprintf(stderr, "[brelk] view dl @%06X t=%.3f\n", address, instruments::now());
    // Triangles since the last viewport or scissor command; both print the number and set it back
    // to 0.
    int triangles = 0;
    ListWalk walk(rdram, address);
    Command command;
    while (walk.next(command)) {
        const uint32_t w0 = command.w0, w1 = command.w1;
        switch (command.opcode) {
        case op::matrix:
            if (params_of(w0) & matrix_projection) {
                double m[4][4];
                const uint32_t at = walk.resolve(w1);
                read_fixed_point_matrix(rdram, at, m);
                std::fprintf(stderr,
                             "[brelk]   %06X projection %s @%06X [%.3f %.3f %.3f %.3f] [%.3f %.3f %.3f %.3f] row3 [%.3f %.3f "
                             "%.3f %.3f]\n",
                             command.address, (params_of(w0) & matrix_load) ? "load" : "mul", at, m[0][0], m[0][1], m[0][2],
                             m[0][3], m[1][0], m[1][1], m[1][2], m[1][3], m[3][0], m[3][1], m[3][2], m[3][3]);
            }
            break;
        case op::move_memory:
            if (params_of(w0) == move_memory_viewport) {
                const uint32_t at = walk.resolve(w1);
                // Three scale values, then three translations from byte 8 on. x and y are in
                // quarter pixels, and the edges are translation minus and plus scale: with 640 for
                // both, x runs from 0 to 1280 / 4 = 320.
                const int sx = signed_halfword_at(rdram, at), sy = signed_halfword_at(rdram, at + 2);
                const int sz = signed_halfword_at(rdram, at + 4);
                const int tx = signed_halfword_at(rdram, at + 8), ty = signed_halfword_at(rdram, at + 10);
                const int tz = signed_halfword_at(rdram, at + 12);
                std::fprintf(stderr,
                             "[brelk]   %06X (tris before: %d) viewport @%06X scale %d,%d,%d trans %d,%d,%d (x %.1f-%.1f y "
                             "%.1f-%.1f)\n",
                             command.address, triangles, at, sx, sy, sz, tx, ty, tz, (tx - sx) / 4.0, (tx + sx) / 4.0,
                             (ty - sy) / 4.0, (ty + sy) / 4.0);
                triangles = 0;
            }
            break;
        case op::call:
            // Jumps are printed here too. The depth is the one before the push in follow(), so
            // calls made by the outermost list show 0.
            std::fprintf(stderr, "[brelk]   %06X dl %08X -> %06X depth %d\n", command.address, w1, walk.resolve(w1),
                         walk.depth());
            break;
        case op::triangle:
        case op::second_triangle: ++triangles; break;
        case op::scissor:
            // The edges are 12-bit fields in quarter pixels: 0x500 is 1280 and prints as 320.00.
            // The mode is in bits 24 and 25 of the second word.
            std::fprintf(stderr, "[brelk]   %06X (tris before: %d) scissor %.2f,%.2f - %.2f,%.2f mode %u\n", command.address,
                         triangles, ((w0 >> 12) & 0xFFF) / 4.0, (w0 & 0xFFF) / 4.0, ((w1 >> 12) & 0xFFF) / 4.0,
                         (w1 & 0xFFF) / 4.0, (w1 >> 24) & 3);
            triangles = 0;
            break;
        default: break;
        }
        walk.follow(command);
    }
}

} // namespace

void print_dl_stats(const uint8_t* rdram, uint32_t address) {
    if (!stats_setting.get()) return;
    const uint64_t list_number = stats_lists++;
    // Lists 0 to 9 are printed, then 60, 120 and so on, which covers the start in full without
    // flooding stderr later.
    if (list_number < 10 || list_number % 60 == 0) print_stats(rdram, address, list_number);
}

void view_dl(const uint8_t* rdram, uint32_t address) {
    const ViewSetting& setting = view_setting.get();
    if (!setting.on) return;
    const uint64_t list_number = viewed_lists++;
    bool shown;
    if (setting.window) {
        const double now = instruments::now();
        // Both ends of the window count as inside.
        shown = now >= setting.from && now <= setting.to;
    } else {
        shown = list_number % 60 == 0;
    }
    if (shown) print_view(rdram, address);
}

// Picks the image by the number of drawing commands, not by the area they cover. The result is a
// masked offset, and 0 when the list draws nothing.
uint32_t dominant_color_image(const uint8_t* rdram, uint32_t address) {
    ColorImageCounts images;
    ListWalk walk(rdram, address);
    Command command;
    while (walk.next(command)) {
        if (command.opcode == op::color_image) images.set_current(walk.resolve(command.w1));
        if (is_drawing(command.opcode)) images.count_drawing();
        walk.follow(command);
    }
    uint32_t best = 0;
    int most = 0;
    for (const auto& [image, count] : images.images()) {
        // On a tie the lower address wins, so the order in which the list sets its images doesn't
        // matter: 50 commands each at 0x100000 and 0x200000 give 0x100000.
        if (count > most || (count == most && count > 0 && image < best)) {
            best = image;
            most = count;
        }
    }
    return best;
}

// Tracks the projection matrix through the list and stops at the first vertex load made under a
// perspective one, so flat drawing before it is passed over. On false the caller's matrix is left
// untouched.
bool find_camera_matrix(const uint8_t* rdram, uint32_t address, double matrix[4][4]) {
    // Starting from the identity makes a multiply before the first load act like a load.
    double projection[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    ListWalk walk(rdram, address);
    Command command;
    while (walk.next(command)) {
        if (command.opcode == op::matrix && (params_of(command.w0) & matrix_projection)) {
            double loaded[4][4];
            read_fixed_point_matrix(rdram, walk.resolve(command.w1), loaded);
            if (params_of(command.w0) & matrix_load) {
                std::memcpy(projection, loaded, sizeof projection);
            } else {
                // The new matrix on the left.
                double product[4][4];
                // The product needs its own array, since projection is read until the last element
                // is done.
                for (int i = 0; i < 4; ++i) {
                    for (int j = 0; j < 4; ++j) {
                        double sum = 0.0;
                        for (int k = 0; k < 4; ++k) sum += loaded[i][k] * projection[k][j];
                        product[i][j] = sum;
                    }
                }
                std::memcpy(projection, product, sizeof projection);
            }
        } else if (command.opcode == op::vertex) {
            // With row vectors these three entries make w depend on x, y and z, as a perspective
            // projection does; an orthographic one has zeros there. A single fixed-point step,
            // 1/65536 or about 0.000015, still clears the threshold.
            if (std::fabs(projection[0][3]) + std::fabs(projection[1][3]) + std::fabs(projection[2][3]) > 1e-6) {
                // The size is taken from the local array, 128 bytes; matrix is a parameter and so
                // a pointer, whose sizeof would be far too small.
                std::memcpy(matrix, projection, sizeof projection);
                return true;
            }
        }
        walk.follow(command);
    }
    return false;
}

namespace detail {
// After this the next list counted is number 0 again. The counters are plain variables, so it must
// not run while another thread is in print_dl_stats or view_dl.
void reset_display_list_instruments() {
    stats_setting.reset();
    view_setting.reset();
    stats_lists = 0;
    viewed_lists = 0;
}
} // namespace detail

} // namespace brelk::devtools
