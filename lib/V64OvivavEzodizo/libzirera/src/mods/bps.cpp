// The BPS patch reader: header, actions and the three footer checksums.
#include "zirera/mods/bps.hpp"

#include <zlib.h>

namespace zirera::mods {

namespace {

// The patch ends in three little-endian checksums: the source's at footer byte 0, the target's at
// 4 and the patch's own at 8.
constexpr std::size_t footer_size = 12;

// The inner call with a null buffer supplies the initial value, and crc32_z takes a size_t length,
// so large spans need no splitting.
uint32_t crc32_of(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(::crc32_z(::crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
}

// Shifts make the result independent of host byte order and alignment: 78 56 34 12 gives
// 0x12345678.
uint32_t read_le32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

// A cursor over the patch. The read methods check the end themselves but skip does not, so callers
// compare the count with the remaining bytes first.
class PatchReader {
public:
    PatchReader(std::span<const uint8_t> patch, std::size_t end) : patch_(patch), end_(end) {}

    // The variable-length number: bit 7 ends it, each continuation adds one unit of the
    // next weight. False when it runs past `end` or cannot be held in 64 bits.
    bool read_number(uint64_t& value) {
        // Example: 0x81 gives 1. For 0x00 0x81 the first byte adds 0 and, as a continuation, 128;
        // the second adds 1 * 128, which makes 256.
        value = 0;
        uint64_t weight = 1;
        while (true) {
            if (position_ >= end_) {
                return false;
            }
            uint8_t byte = patch_[position_++];
            uint64_t part = byte & 0x7F;
            // Tests value + part * weight by division so that the test itself cannot overflow; a
            // part of 0 is let through first to avoid dividing by zero.
            if (part != 0 && weight > (UINT64_MAX - value) / part) {
                return false;
            }
            value += part * weight;
            if (byte & 0x80) {
                return true;
            }
            if (weight > UINT64_MAX / 128) {
                return false;
            }
            weight *= 128;
            if (value > UINT64_MAX - weight) {
                return false;
            }
            value += weight;
        }
    }

    // A signed relative offset: magnitude v >> 1, negative when v & 1.
    bool read_offset(int64_t& offset) {
        // For example, 4 decodes to +2 and 5 to -2.
        uint64_t value;
        if (!read_number(value)) {
            return false;
        }
        uint64_t magnitude = value >> 1;
        if (magnitude > uint64_t(INT64_MAX)) {
            return false;
        }
        offset = (value & 1) ? -int64_t(magnitude) : int64_t(magnitude);
        return true;
    }

    std::size_t position() const { return position_; }
    void skip(std::size_t count) { position_ += count; }

private:
    std::span<const uint8_t> patch_;
    std::size_t end_;
    // Starts behind the four signature bytes, which apply_bps_patch checks before it creates a
    // reader.
    std::size_t position_ = 4;
};

// Adds a signed offset to an unsigned position; false when the result leaves [0, limit].
bool move_offset(uint64_t& position, int64_t offset, uint64_t limit) {
    if (offset < 0) {
        // Adding 1 before the negation keeps INT64_MIN from overflowing; -3 becomes 2 + 1 = 3.
        uint64_t back = uint64_t(-(offset + 1)) + 1;
        if (back > position) {
            return false;
        }
        position -= back;
    } else {
        // Relies on position <= limit, otherwise the subtraction wraps. Both running offsets keep
        // to this between actions.
        if (uint64_t(offset) > limit - position) {
            return false;
        }
        position += uint64_t(offset);
    }
    return true;
}

} // namespace

const char* bps_result_text(int result) {
    switch (result) {
    case BpsGood: return "";
    case BpsMalformed: return "the patch is malformed or truncated";
    case BpsSourceSizeMismatch: return "the patch is for a ROM of another size";
    case BpsChecksumMismatch: return "a checksum does not match: the patch is damaged or for another ROM";
    default: return "the patch was refused";
    }
}

// Checks the header, sizes and two checksums before it runs any action, and works on a local
// buffer. output is assigned only on success, so a failed call leaves it as it was.
int apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::vector<uint8_t>& output) {
    if (patch.size() < 4 || patch[0] != 'B' || patch[1] != 'P' || patch[2] != 'S' || patch[3] != '1') {
        return BpsMalformed;
    }
    PatchReader header(patch, patch.size());
    uint64_t source_size, target_size, metadata_size;
    if (!header.read_number(source_size) || !header.read_number(target_size) || !header.read_number(metadata_size)) {
        return BpsMalformed;
    }
    // The metadata is skipped unread. Comparing with the remaining bytes first keeps the skip
    // inside the patch.
    if (metadata_size >= patch.size() - header.position()) {
        return BpsMalformed;
    }
    header.skip(metadata_size);
    // Tested before the checksums so that a ROM of the wrong size gets its own message.
    if (source_size != source.size()) {
        return BpsSourceSizeMismatch;
    }
    // The footer size is tested first because the subtraction after it would wrap on a shorter
    // patch. The cap on target_size bounds the reserve below.
    if (patch.size() < footer_size || header.position() > patch.size() - footer_size || target_size > bps_max_target_size) {
        return BpsMalformed;
    }

    const uint8_t* footer = patch.data() + patch.size() - footer_size;
    // The patch checksum covers everything but its own four bytes, including the other two
    // checksums.
    if (read_le32(footer + 8) != crc32_of(patch.first(patch.size() - 4))) {
        return BpsChecksumMismatch;
    }
    if (read_le32(footer) != crc32_of(source)) {
        return BpsChecksumMismatch;
    }

    const std::size_t actions_end = patch.size() - footer_size;
    PatchReader reader(patch, patch.size());
    reader.skip(header.position() - reader.position());

    std::vector<uint8_t> target;
    target.reserve(target_size);
    uint64_t source_offset = 0;
    uint64_t target_offset = 0;
    while (reader.position() < actions_end) {
        uint64_t word;
        if (!reader.read_number(word)) {
            return BpsMalformed;
        }
        // The low two bits select the action and the rest is the length minus one: 13 is action 1
        // with length (13 >> 2) + 1 = 4.
        const uint64_t length = (word >> 2) + 1;
        if (length > target_size - target.size()) {
            // The output may never grow past the declared target size.
            return BpsMalformed;
        }
        switch (word & 3) {
        case 0: { // source read
            // This action stores no offset: it reads the source at the position the output has
            // reached.
            uint64_t from = target.size();
            if (from > source.size() || length > source.size() - from) {
                return BpsMalformed;
            }
            target.insert(target.end(), source.begin() + from, source.begin() + from + length);
            break;
        }
        case 1: { // target read
            if (length > patch.size() - reader.position()) {
                return BpsMalformed;
            }
            auto from = patch.begin() + reader.position();
            target.insert(target.end(), from, from + length);
            reader.skip(length);
            break;
        }
        case 2: { // source copy
            // The offset is relative to the end of the previous source copy. After 4 bytes copied
            // from 10 the position is 14, so an offset of -4 leads back to 10.
            int64_t offset;
            if (!reader.read_offset(offset) || !move_offset(source_offset, offset, source.size())) {
                return BpsMalformed;
            }
            if (length > source.size() - source_offset) {
                return BpsMalformed;
            }
            target.insert(target.end(), source.begin() + source_offset, source.begin() + source_offset + length);
            source_offset += length;
            break;
        }
        case 3: { // target copy, byte by byte so that it may repeat what it just wrote
            int64_t offset;
            // target_offset runs separately from source_offset. Only the first byte has to exist
            // already, since each byte written supplies a later read: with "AB" in the target,
            // position 0 and length 4 give "ABABAB".
            if (!reader.read_offset(offset) || !move_offset(target_offset, offset, target.size()) ||
                target_offset >= target.size()) {
                return BpsMalformed;
            }
            for (uint64_t i = 0; i < length; i++) {
                target.push_back(target[target_offset++]);
            }
            break;
        }
        }
    }
    // Refuses actions that ran into the footer as well as a result shorter than declared; a longer
    // one was already stopped in the loop.
    if (reader.position() != actions_end || target.size() != target_size) {
        return BpsMalformed;
    }
    if (read_le32(footer + 4) != crc32_of(target)) {
        return BpsChecksumMismatch;
    }
    output = std::move(target);
    return BpsGood;
}

} // namespace zirera::mods
