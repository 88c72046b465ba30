// BPS patches built by hand from the format, with footers checked against zlib's crc32.
#include "zirera/mods/bps.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bps_test {
using namespace zirera::mods;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Uses zlib so that the expected checksums do not depend on the code under test. Empty data gives
// 0.
uint32_t crc_of(const Bytes& data) { return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))); }

// Writes a patch the way a BPS encoder does.
class PatchWriter {
public:
    // Writes the magic, the two sizes, and the metadata with its length. The sizes are taken as
    // given and never compared with the actions added later, which lets a test declare a size that
    // its actions do not meet.
    PatchWriter(uint64_t source_size, uint64_t target_size, const std::string& metadata = "") {
        patch_ = bytes_of("BPS1");
        number(source_size);
        number(target_size);
        number(metadata.size());
        patch_.insert(patch_.end(), metadata.begin(), metadata.end());
    }

    // Writes seven bits at a time, lowest first, with the top bit set on the last byte only. 127
    // becomes FF, and 300 becomes 2C 81: 300 & 127 is 44, the rest is 2, and less one that leaves
    // 1 for the last byte.
    void number(uint64_t value) {
        while (true) {
            uint8_t part = value & 0x7F;
            value >>= 7;
            if (value == 0) {
                patch_.push_back(0x80 | part);
                return;
            }
            patch_.push_back(part);
            // Each further byte implies one more than it holds, so a number has a single encoding.
            // Without this step 00 80 would mean 0, the same as 80; with it, it means 128.
            value--;
        }
    }
    // The sign goes into the lowest bit and the size above it: 10 is written as 20 and -11 as 23.
    void offset(int64_t value) { number((uint64_t(value < 0 ? -value : value) << 1) | (value < 0 ? 1 : 0)); }

    // An action is one number with the kind in the low two bits and the length less one above
    // them, so a read of 4 is (3 << 2) | 0 = 12. The length must be at least 1, because 0 would
    // wrap around to a huge value. This kind has no offset: it reads the source at the position
    // the output has reached.
    PatchWriter& source_read(uint64_t length) {
        number(((length - 1) << 2) | 0);
        return *this;
    }
    PatchWriter& target_read(const std::string& literal) {
        number(((literal.size() - 1) << 2) | 1);
        patch_.insert(patch_.end(), literal.begin(), literal.end());
        return *this;
    }
    // The offset is relative to where the last source copy ended, not to the start of the source.
    PatchWriter& source_copy(uint64_t length, int64_t relative) {
        number(((length - 1) << 2) | 2);
        offset(relative);
        return *this;
    }
    // Keeps a position of its own in the output, apart from the one for source copies. The range
    // may run into bytes that this same action is still writing.
    PatchWriter& target_copy(uint64_t length, int64_t relative) {
        number(((length - 1) << 2) | 3);
        offset(relative);
        return *this;
    }
    // Appends bytes without encoding them, for patches that the other methods would not produce.
    PatchWriter& raw(std::initializer_list<uint8_t> bytes) {
        patch_.insert(patch_.end(), bytes);
        return *this;
    }

    // The footer: source CRC, target CRC, then the CRC of everything before it.
    Bytes finish(const Bytes& source, const Bytes& target) const { return finish(crc_of(source), crc_of(target)); }
    // Works on a copy, so the writer itself is unchanged. Each checksum is stored low byte first,
    // and the three together take 12 bytes. The order matters: the last checksum is computed after
    // the first two are appended, because it covers them.
    Bytes finish(uint32_t source_crc, uint32_t target_crc) const {
        Bytes patch = patch_;
        auto put = [&](uint32_t value) {
            for (int i = 0; i < 4; i++) {
                patch.push_back(uint8_t(value >> (8 * i)));
            }
        };
        put(source_crc);
        put(target_crc);
        put(crc_of(patch));
        return patch;
    }

private:
    Bytes patch_;
};

TEST(BpsPatch, EachActionKindBuildsItsBytes) {
    const Bytes source = bytes_of("0123456789ABCDEF");
    struct Case {
        const char* name;
        std::string target;
        std::function<void(PatchWriter&)> actions;
    };
    // The source has 16 bytes. After "ab" the output has size 2, so a source read of 2 takes "23".
    // A source copy of 3 from 10 takes "ABC" and ends at 13, and -11 then leads back to 2 for
    // "234". Copying 6 bytes from output position 0 when only "ab" exists works because it goes
    // byte by byte and reads what it has just written; a block copy would break the pattern.
    const std::vector<Case> cases = {
        {"source read", "0123", [](PatchWriter& w) { w.source_read(4); }},
        {"target read", "xyz", [](PatchWriter& w) { w.target_read("xyz"); }},
        {"source read continues at the output size", "ab23", [](PatchWriter& w) { w.target_read("ab").source_read(2); }},
        {"source copy forward then back", "ABC234",
         [](PatchWriter& w) { w.source_copy(3, 10).source_copy(3, -11); }},
        {"target copy repeats a pattern", "abababab", [](PatchWriter& w) { w.target_read("ab").target_copy(6, 0); }},
        {"target copy from +1 repeats the last byte", "ABBBBBB",
         [](PatchWriter& w) { w.target_read("AB").target_copy(5, 1); }},
        {"all kinds in one patch", "0123xyzCDEF0123",
         [](PatchWriter& w) { w.source_read(4).target_read("xyz").source_copy(4, 12).target_copy(4, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes target = bytes_of(c.target);
        // The metadata is there to be skipped: a decoder that did not step over "meta" would read
        // it as actions.
        PatchWriter writer(source.size(), target.size(), "meta");
        c.actions(writer);
        // The old contents must be replaced, not added to.
        Bytes output = bytes_of("untouched");
        ASSERT_EQ(apply_bps_patch(source, writer.finish(source, target), output), BpsGood);
        EXPECT_EQ(output, target);
    }
}

TEST(BpsPatch, EmptyPatchOfEmptySourceGivesEmptyOutput) {
    const Bytes empty;
    Bytes patch = PatchWriter(0, 0).finish(empty, empty);
    // The smallest patch: 4 bytes of magic, three numbers of one byte each and 12 bytes of footer.
    ASSERT_EQ(patch.size(), 19u);
    Bytes output = bytes_of("old");
    EXPECT_EQ(apply_bps_patch(empty, patch, output), BpsGood);
    EXPECT_TRUE(output.empty());
}

TEST(BpsPatch, RefusedPatchesLeaveTheOutputAlone) {
    const Bytes source = bytes_of("0123456789");
    auto valid = [&](const std::string& target, auto&& actions) {
        PatchWriter writer(source.size(), target.size());
        actions(writer);
        return writer.finish(source, bytes_of(target));
    };
    Bytes wrong_magic = valid("01", [](PatchWriter& w) { w.source_read(2); });
    wrong_magic[3] = '2';
    Bytes metadata_to_end = bytes_of("BPS1");
    // The numbers are source size 10, which matches, target size 0 and metadata length 3. After
    // "abc" the patch is over, so no room is left for a footer.
    metadata_to_end.insert(metadata_to_end.end(), {0x8A, 0x80, 0x83, 'a', 'b', 'c'});
    Bytes endless_number = bytes_of("BPS1");
    // Forty bytes without an end mark, and then twelve in the footer's place that do have one. The
    // decoder has to give up before it shifts past 64 bits or takes the footer as part of the
    // number.
    endless_number.insert(endless_number.end(), 40, 0x00);
    endless_number.insert(endless_number.end(), 12, 0x80);

    PatchWriter into_footer(source.size(), 20);
    into_footer.raw({uint8_t(((20 - 1) << 2) | 1)});
    // Declares 2 bytes of output and produces 3, while the next writer declares 5 and produces 3:
    // the declared size must be met exactly.
    PatchWriter too_long(source.size(), 2);
    too_long.source_read(3);
    PatchWriter too_short(source.size(), 5);
    too_short.source_read(3);
    PatchWriter huge_target(source.size(), bps_max_target_size + 1);
    huge_target.source_read(1);

    struct Case {
        const char* name;
        Bytes patch;
        int expected;
    };
    // Faults in the structure, a source of the wrong size and wrong checksums have separate codes.
    // The source has 10 bytes, so declaring 11 is a size mismatch. In the case with finish(0, 0)
    // the patch's own checksum is still computed, so the mismatch lies in the source and target
    // checksums.
    const std::vector<Case> cases = {
        {"three bytes", bytes_of("BPS"), BpsMalformed},
        {"magic differs in its last byte", wrong_magic, BpsMalformed},
        {"metadata runs to the end", metadata_to_end, BpsMalformed},
        {"a number that never ends", endless_number, BpsMalformed},
        {"source size one more than the image",
         PatchWriter(source.size() + 1, 1).source_read(1).finish(source, bytes_of("0")), BpsSourceSizeMismatch},
        {"source read past the source",
         [&] { PatchWriter w(source.size(), 12); w.source_read(12); return w.finish(source, bytes_of("0123456789xx")); }(),
         BpsMalformed},
        {"source copy below the start",
         [&] { PatchWriter w(source.size(), 2); w.source_copy(2, -1); return w.finish(source, bytes_of("01")); }(),
         BpsMalformed},
        {"target copy before any output",
         [&] { PatchWriter w(source.size(), 2); w.target_copy(2, 0); return w.finish(source, bytes_of("00")); }(),
         BpsMalformed},
        {"target read into the footer", into_footer.finish(source, bytes_of("x")), BpsMalformed},
        {"output would grow past the target size", too_long.finish(source, bytes_of("012")), BpsMalformed},
        {"output shorter than the target size", too_short.finish(source, bytes_of("012")), BpsMalformed},
        {"target above the size cap", huge_target.finish(source, bytes_of("0")), BpsMalformed},
        {"all footer checksums zero",
         [&] { PatchWriter w(source.size(), 2); w.source_read(2); return w.finish(0, 0); }(), BpsChecksumMismatch},
        {"wrong target checksum",
         [&] { PatchWriter w(source.size(), 2); w.source_read(2); return w.finish(source, bytes_of("xx")); }(),
         BpsChecksumMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes output = bytes_of("untouched");
        EXPECT_EQ(apply_bps_patch(source, c.patch, output), c.expected);
        // A wrong target checksum shows only once the target has been built, so the result must
        // not reach the caller's buffer before that check passes.
        EXPECT_EQ(output, bytes_of("untouched"));
    }
}

// Both images have 13 bytes, so the size check passes and only the source checksum can tell them
// apart. The read of "the" would otherwise give "ano" without complaint.
TEST(BpsPatch, PatchMadeForAnotherImageOfTheSameSizeFails) {
    const Bytes meant_for = bytes_of("the right rom");
    const Bytes other = bytes_of("another rom!!");
    ASSERT_EQ(meant_for.size(), other.size());
    PatchWriter writer(meant_for.size(), 3);
    writer.source_read(3);
    Bytes patch = writer.finish(meant_for, bytes_of("the"));
    Bytes output;
    EXPECT_EQ(apply_bps_patch(other, patch, output), BpsChecksumMismatch);
    EXPECT_TRUE(output.empty());
    // The same patch then works on the right image, which shows that the image was the reason for
    // the refusal and not the patch.
    EXPECT_EQ(apply_bps_patch(meant_for, patch, output), BpsGood);
    EXPECT_EQ(output, bytes_of("the"));
}

TEST(BpsPatch, DamagedPatchBodyFailsItsOwnChecksum) {
    const Bytes source = bytes_of("abcdef");
    PatchWriter writer(source.size(), 3);
    writer.target_read("xyz");
    Bytes patch = writer.finish(source, bytes_of("xyz"));
    // Counting back 12 footer bytes and one more reaches the z, which becomes "{". The action
    // keeps its length and the patch still parses, so only the checksums, computed before the
    // change, can show the damage.
    patch[patch.size() - 13] ^= 0x01; // the last literal byte
    Bytes output;
    EXPECT_EQ(apply_bps_patch(source, patch, output), BpsChecksumMismatch);
}

} // namespace
} // namespace bps_test
