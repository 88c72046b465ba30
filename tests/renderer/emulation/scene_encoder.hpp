// An encoder of one small scene into the display-list commands of the F3D, F3DEX and F3DEX2
// microcodes, written from their command encodings: each family in its own forms (opcodes,
// vertex ranges, index packing, matrix parameters, move offsets, other-mode fields, half-words).
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace scene {

// F3D and F3DEX share most opcodes and differ in vertex and index packing, while F3DEX2 has its
// own opcodes for nearly everything but the RDP commands.
enum class Family { F3D, F3DEX, F3DEX2 };

struct Command {
    uint32_t w0, w1;
};

// The calls append to commands in order, and the family chosen at construction decides each form.
// Arguments are packed without range checks, so a value too wide for its field spills into its
// neighbours.
class Encoder {
public:
    explicit Encoder(Family family) : f(family) {}

    std::vector<Command> commands;

    // The segment's byte offset sits in the low half for F3DEX2 and above the index byte for the
    // others: segment 2 gives 0xDB060008 or 0xBC000806.
    void segment(uint32_t segment, uint32_t base) {
        if (f == Family::F3DEX2) {
            add(0xDB060000 | (segment * 4), base);
        } else {
            add(0xBC000006 | ((segment * 4) << 8), base);
        }
    }
    // A loaded projection without push is 4 | 2 | 1 = 7 for F3DEX2, but 1 | 2 = 3 for the older
    // families.
    void matrix(uint32_t address, bool projection, bool load, bool push) {
        if (f == Family::F3DEX2) {
            // Projection 4, load 2; the push bit is sent inverted.
            const uint32_t parameters = (projection ? 4u : 0u) | (load ? 2u : 0u) | (push ? 0u : 1u);
            add(0xDA380000 | parameters, address);
        } else {
            const uint32_t parameters = (projection ? 1u : 0u) | (load ? 2u : 0u) | (push ? 4u : 0u);
            add(0x01000040 | (parameters << 16), address);
        }
    }
    void viewport(uint32_t address) {
        if (f == Family::F3DEX2) {
            add(0xDC080008, address);
        } else {
            add(0x03800010, address);
        }
    }
    // Four vertices from slot 8 encode as 0x04380040, 0x0410103F and 0x01004018. F3D stores the
    // count less one in four bits, so it takes 1 to 16 vertices. F3DEX2 names the end slot, 12,
    // instead of the first.
    void vertices(uint32_t address, uint32_t count, uint32_t first) {
        switch (f) {
        case Family::F3D: add(0x04000000 | ((count - 1) << 20) | (first << 16) | (count * 16), address); break;
        case Family::F3DEX: add(0x04000000 | ((first * 2) << 16) | (count << 10) | (count * 16 - 1), address); break;
        case Family::F3DEX2: add(0x01000000 | (count << 12) | ((first + count) << 1), address); break;
        }
    }
    // The triangles in the family's own forms: pairs where the family has a two-triangle command.
    void triangles(const std::vector<std::array<uint32_t, 3>>& list) {
        size_t k = 0;
        while (k < list.size()) {
            // An odd last triangle has no partner and takes the single form, so five triangles
            // become two pairs and one single.
            if (f != Family::F3D && k + 1 < list.size()) {
                add((f == Family::F3DEX2 ? 0x06000000u : 0xB1000000u) | packed(list[k]), packed(list[k + 1]));
                k += 2;
            } else {
                if (f == Family::F3DEX2) {
                    // The single form carries its indices in the first word here, and in the
                    // second word for the other families.
                    add(0x05000000 | packed(list[k]), 0);
                } else if (f == Family::F3DEX) {
                    add(0xBF000000, packed(list[k]));
                } else {
                    // F3D scales vertex indices by 10 where the later families scale by 2.
                    add(0xBF000000, (list[k][0] * 10 << 16) | (list[k][1] * 10 << 8) | list[k][2] * 10);
                }
                k++;
            }
        }
    }
    // Triangles (a, b, c) and (a, c, d).
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        switch (f) {
        case Family::F3D: add(0xB5000000, (a * 10 << 24) | (b * 10 << 16) | (c * 10 << 8) | d * 10); break;
        case Family::F3DEX: add(0xB5000000, (a << 25) | (b << 17) | (c << 9) | (d << 1)); break;
        // F3DEX2 gets the quad as two spelled-out triangles, in place of the four packed corners.
        case Family::F3DEX2: add(0x07000000 | packed({a, b, c}), packed({a, c, d})); break;
        }
    }
    void setGeometryMode(uint32_t bits) {
        if (f == Family::F3DEX2) {
            // One command both clears and sets: the low 24 bits of the first word are the mode
            // bits to keep, so all ones clears nothing.
            add(0xD9FFFFFF, bits);
        } else {
            add(0xB7000000, bits);
        }
    }
    void clearGeometryMode(uint32_t bits) {
        if (f == Family::F3DEX2) {
            // The keep mask is the inverse of bits, so clearing 0x200 gives 0xD9FFFDFF. The
            // inverse is cut to 24 bits because it would otherwise overwrite the opcode.
            add(0xD9000000 | (~bits & 0xFFFFFF), 0);
        } else {
            add(0xB6000000, bits);
        }
    }
    void otherModeH(uint32_t shift, uint32_t length, uint32_t data) { otherMode(0xBA, 0xE3, shift, length, data); }
    void otherModeL(uint32_t shift, uint32_t length, uint32_t data) { otherMode(0xB9, 0xE2, shift, length, data); }
    void texture(uint32_t scaleS, uint32_t scaleT, uint32_t tile, bool on) {
        if (f == Family::F3DEX2) {
            add(0xD7000000 | (tile << 8) | (on ? 2u : 0u), (scaleS << 16) | scaleT);
        } else {
            add(0xBB000000 | (tile << 8) | (on ? 1u : 0u), (scaleS << 16) | scaleT);
        }
    }
    void textureImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
        // The field holds the width less one, so a width of 0 would wrap and set every bit of the
        // word.
        add(0xFD000000 | (fmt << 21) | (siz << 19) | (width - 1), address);
    }
    void colorImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
        add(0xFF000000 | (fmt << 21) | (siz << 19) | (width - 1), address);
    }
    void depthImage(uint32_t address) { add(0xFE000000, address); }
    // RDP commands are the same in every family's lists.
    void rdp(uint32_t w0, uint32_t w1) { add(w0, w1); }
    // The three commands must stay adjacent, since the coordinates and steps travel in the
    // half-words that follow the rectangle. The lower right corner goes in the first word, the
    // upper left in the second.
    void textureRectangle(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile, uint32_t st, uint32_t steps) {
        add(0xE4000000 | (lrx << 12) | lry, (tile << 24) | (ulx << 12) | uly);
        add(f == Family::F3DEX2 ? 0xE1000000 : 0xB4000000, st);
        add(f == Family::F3DEX2 ? 0xF1000000 : 0xB3000000, steps);
    }
    void call(uint32_t address) { add(f == Family::F3DEX2 ? 0xDE000000 : 0x06000000, address); }
    // Unlike call, a branch saves no return position, so the end of the target list does not come
    // back here.
    void branch(uint32_t address) { add(f == Family::F3DEX2 ? 0xDE010000 : 0x06010000, address); }
    void end() { add(f == Family::F3DEX2 ? 0xDF000000 : 0xB8000000, 0); }

private:
    void add(uint32_t w0, uint32_t w1) { commands.push_back({w0, w1}); }
    // Indices are doubled into one byte apiece, so (1, 2, 3) becomes 0x020406 and an index must
    // stay below 128.
    static uint32_t packed(const std::array<uint32_t, 3>& t) { return (t[0] * 2 << 16) | (t[1] * 2 << 8) | t[2] * 2; }
    // F3DEX2 counts the shift from the top of the word and stores the length less one. Shift 4
    // with length 2 gives 0xE3001A01, against 0xBA000402 in the older form. The length must be at
    // least 1 and shift plus length at most 32. The data is passed on as given, so it must already
    // be shifted into place.
    void otherMode(uint32_t f3dOpcode, uint32_t ex2Opcode, uint32_t shift, uint32_t length, uint32_t data) {
        if (f == Family::F3DEX2) {
            add((ex2Opcode << 24) | ((32 - shift - length) << 8) | (length - 1), data);
        } else {
            add((f3dOpcode << 24) | (shift << 8) | length, data);
        }
    }
    Family f;
};

} // namespace scene
