// Scalar model of the audio microcode: the command loop and every command as plain per-sample loops.
//
// Written for reading, not for speed: each command follows its formulas step by step, with the
// vector unit's saturation, rounding and accumulator rules spelled out per lane. Where the
// microcode's exact register use is not known (jump-table entries that point into the middle of a
// handler), the choice taken is noted at that place.
#include "reference/reference_model.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace reference {
namespace {

// Jump targets of the microcode's instruction memory.
enum Target : uint32_t {
    kTaskStart = 0x10C0,
    kNextCommand = 0x1118,
    kFetchChunkStart = 0x1130,
    kAfterListLoad = 0x1178,
    kAdpcm = 0x1470,
    kClearBuffer = 0x11DC,
    kEnvMixer = 0x1B38,
    kLoadBuffer = 0x1214,
    kResample = 0x187C,
    kSaveBuffer = 0x1254,
    kSetSegment = 0x12D0,
    kSetBuffer = 0x12EC,
    kSetVolume = 0x1328,
    kMoveDmem = 0x140C,
    kLoadAdpcmBook = 0x1294,
    kMixer = 0x1E24,
    kInterleave = 0x138C,
    kPoleFilter = 0x170C,
    kSetLoop = 0x144C,
    // The values from here on are points inside handlers that follow a DMA. The four Loaded points
    // resume a signal command without its state load, and the others go on to the next command.
    kLoadBufferReturn = 0x1240,
    kSaveBufferReturn = 0x1280,
    kLoadBookReturn = 0x12BC,
    kAdpcmLoaded = 0x14FC,
    kPoleLoaded = 0x1790,
    kResampleLoaded = 0x18C8,
    kEnvMixerLoaded = 0x1B8C,
    kAdpcmSaved = 0x16F8,
    kPoleSaved = 0x1868,
    kResampleSaved = 0x1B24,
    kEnvMixerSaved = 0x1E10,
};

// Fixed DMEM addresses shared by the commands.
constexpr uint32_t kConstants = 0x000;
// Holds 16-bit entries. With 7 opcode bits the lookup reaches up to 0x10F, so opcodes from 0x10 on
// take the constants at 0x030 and above as their targets.
constexpr uint32_t kJumpTable = 0x010;
constexpr uint32_t kSegmentTable = 0x320;
constexpr uint32_t kInputField = 0x360;
constexpr uint32_t kOutputField = 0x362;
constexpr uint32_t kCountField = 0x364;
constexpr uint32_t kLeftVolumeField = 0x366;
constexpr uint32_t kRightVolumeField = 0x368;
constexpr uint32_t kDryRightField = 0x36A;
constexpr uint32_t kWetLeftField = 0x36C;
constexpr uint32_t kWetRightField = 0x36E;
constexpr uint32_t kLoopStateField = 0x370;
// Eight halfwords from here to 0x37F form the block the envelope mixer copies on init: left
// target, left rate, right target, right rate, dry gain, wet gain. The loop address overlaps the
// left target and the upper half of the left rate, so whichever is written last wins.
constexpr uint32_t kEnvelopeParameters = 0x370;
constexpr uint32_t kLeftTargetField = 0x370;
constexpr uint32_t kLeftRateField = 0x372;
constexpr uint32_t kRightTargetField = 0x376;
constexpr uint32_t kRightRateField = 0x378;
constexpr uint32_t kDryGainField = 0x37C;
constexpr uint32_t kWetGainField = 0x37E;
constexpr uint32_t kListChunk = 0x380;
// The 256 bytes up to the buffer base hold eight predictors of 32 bytes each.
constexpr uint32_t kCodebook = 0x4C0;
constexpr uint32_t kBufferBase = 0x5C0;
constexpr uint32_t kStaging = 0xF90;
constexpr uint32_t kResampleStateAddress = 0xFD0;
// Sixteen bytes directly behind the largest staging record, which takes 80 bytes from 0xF90 to
// 0xFDF, and directly before the list address at 0xFF0.
constexpr uint32_t kWetDiscard = 0xFE0;
constexpr uint32_t kListAddressField = 0xFF0;
constexpr uint32_t kListSizeField = 0xFF4;
// Forty commands. A full chunk at 0x380 ends at 0x4BF, just before the codebook.
constexpr int32_t kChunkBytes = 0x140;

// The flag bits depend on the command: 0x02 means loop to the decoder and the resampler, but left
// to the volume command.
constexpr uint32_t kFlagInit = 0x01;
constexpr uint32_t kFlagLoop = 0x02;
constexpr uint32_t kFlagLeft = 0x02;
constexpr uint32_t kFlagVolume = 0x04;
constexpr uint32_t kFlagAux = 0x08;

// ---- fixed-point helpers of the vector unit --------------------------------------------------

int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// The accumulator is 48 bits wide: keep a value as the signed 48-bit number it would hold.
int64_t wrap48(int64_t v) {
    uint64_t u = static_cast<uint64_t>(v) & 0xFFFFFFFFFFFFull;
    if (u & 0x800000000000ull) {
        u |= 0xFFFF000000000000ull;
    }
    return static_cast<int64_t>(u);
}

// High result: bits 16..47 clamped to 16 bits.
int16_t high_result(int64_t acc) {
    return clamp16(wrap48(acc) >> 16);
}

// Low result: bits 0..15 while the accumulator fits in 32 signed bits, else saturated.
uint16_t low_result(int64_t acc) {
    acc = wrap48(acc);
    // Inside the 32-bit range the low half passes unchanged, so 0x12345678 gives 0x5678. Beyond it
    // the sign decides: 0x80000000 is too large and gives 0xFFFF, and a value below INT32_MIN
    // gives 0.
    if (acc >= INT32_MIN && acc <= INT32_MAX) {
        return static_cast<uint16_t>(acc & 0xFFFF);
    }
    return acc > 0 ? 0xFFFF : 0x0000;
}

// Fractional multiply with rounding: (2ab + 0x8000) >> 16, clamped.
int16_t fractional_multiply(int16_t a, int16_t b) {
    // The clamp matters for one pair only: -32768 times -32768 would give 32768 and becomes 32767.
    return clamp16((2 * int64_t{a} * b + 0x8000) >> 16);
}

int16_t saturating_add(int16_t a, int16_t b) {
    return clamp16(int64_t{a} + b);
}

int16_t saturating_sub(int16_t a, int16_t b) {
    return clamp16(int64_t{a} - b);
}

int32_t wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// A 16.16 lane value of the envelope mixer: signed integer part, unsigned fraction.
struct Fixed1616 {
    int16_t integer = 0;
    uint16_t fraction = 0;
};

// V * R >> 16 in 16.16 arithmetic: fraction from the partial sum without the integer product,
// integer part from the full sum.
Fixed1616 multiply_1616(Fixed1616 v, Fixed1616 r) {
    // For 1000.0 times 1.5 the partial sum is 1000 * 0x8000, or 500 * 65536, so the fraction is 0.
    // Adding 1000 * 65536 gives the integer part 1500. The fraction must be taken before that last
    // term, because the full sum could leave the 32-bit range and saturate it.
    int64_t acc = (uint32_t{v.fraction} * uint32_t{r.fraction}) >> 16;
    acc = wrap48(acc + int64_t{v.integer} * r.fraction);
    acc = wrap48(acc + int64_t{v.fraction} * r.integer);
    Fixed1616 out;
    out.fraction = low_result(acc);
    acc = wrap48(acc + int64_t{v.integer} * r.integer * 65536);
    out.integer = high_result(acc);
    return out;
}

// ---- the machine: DMEM, guest memory, DMA ------------------------------------------------------

class Machine {
public:
    // Keeps only pointers, so both memories must outlive the machine. DMEM is held here as plain
    // big-endian bytes, while guest memory has its bytes swapped within each word.
    Machine(Dmem& dmem, uint8_t* rdram) : dmem_(dmem.bytes), rdram_(rdram) {}

    uint32_t run();

private:
    // DMEM access, big-endian, every byte address wrapped to 12 bits.
    uint8_t byte(uint32_t a) const { return dmem_[a & 0xFFF]; }
    void set_byte(uint32_t a, uint8_t v) { dmem_[a & 0xFFF] = v; }
    uint16_t half(uint32_t a) const { return static_cast<uint16_t>(byte(a) << 8 | byte(a + 1)); }
    int16_t signed_half(uint32_t a) const { return static_cast<int16_t>(half(a)); }
    void set_half(uint32_t a, uint16_t v) {
        set_byte(a, static_cast<uint8_t>(v >> 8));
        set_byte(a + 1, static_cast<uint8_t>(v));
    }
    uint32_t word(uint32_t a) const { return uint32_t{half(a)} << 16 | half(a + 2); }
    void set_word(uint32_t a, uint32_t v) {
        set_half(a, static_cast<uint16_t>(v >> 16));
        set_half(a + 2, static_cast<uint16_t>(v));
    }

    // Guest physical memory: byte p at rdram[p ^ 3].
    uint8_t guest_byte(uint32_t p) const { return rdram_[p ^ 3]; }
    void set_guest_byte(uint32_t p, uint8_t v) { rdram_[p ^ 3] = v; }

    // DMA of length field + 1 bytes; a negative length field copies nothing.
    void dma_read(uint32_t dmem_address, uint32_t guest_address, int32_t length_field) {
        // Keeps bits 3 to 23, so the address is rounded down to 8 bytes and its top byte is
        // dropped. The DMEM address is used unaligned, and its bytes wrap one by one at 0x1000.
        const uint32_t source = guest_address & 0xFFFFF8;
        for (int64_t i = 0; i <= int64_t{length_field}; ++i) {
            set_byte(dmem_address + static_cast<uint32_t>(i), guest_byte(source + static_cast<uint32_t>(i)));
        }
    }
    void dma_write(uint32_t dmem_address, uint32_t guest_address, int32_t length_field) {
        const uint32_t target = guest_address & 0xFFFFF8;
        for (int64_t i = 0; i <= int64_t{length_field}; ++i) {
            set_guest_byte(target + static_cast<uint32_t>(i), byte(dmem_address + static_cast<uint32_t>(i)));
        }
    }

    uint32_t resolve_segment(uint32_t w1) const {
        // The top byte of the word selects the segment and the low 24 bits are the offset. The sum
        // isn't masked here; the DMA does that.
        return word(kSegmentTable + 4 * (w1 >> 24)) + (w1 & 0xFFFFFF);
    }

    // DMEM address of a buffer offset taken from a command word.
    static uint32_t buffer(uint32_t offset16) { return (offset16 & 0xFFFF) + kBufferBase; }

    // Counts are 16-bit fields. The buffer commands read them unsigned; the signal commands, which
    // count down by rounds and stop at 0 or less, read them signed.
    uint32_t count_field() const { return half(kCountField); }
    int32_t signed_count_field() const { return signed_half(kCountField); }
    // Rounds of 16 bytes for a signed count tested after each round: at least `minimum`.
    static uint32_t rounds_for(int32_t count, uint32_t minimum) {
        // Rounds up to full rounds, so 20 bytes make 2. A count of 0 or less still gives the
        // minimum, because the loops it models test the count only after a round.
        return count <= 0 ? minimum : std::max<uint32_t>(minimum, (static_cast<uint32_t>(count) + 15) / 16);
    }

    static uint32_t flags_of(uint32_t w0) { return (w0 >> 16) & 0xFF; }

    // Command list.
    void load_chunk();
    void fetch();

    // Commands. `state_loaded` runs a signal-processing command from the return point of its state
    // load, that is without the DMA of its state record.
    void set_segment();
    void set_buffer();
    void set_volume();
    void set_loop();
    void load_buffer();
    void save_buffer();
    void load_adpcm_book();
    void clear_buffer();
    void move_dmem();
    void interleave();
    void mixer();
    void adpcm(bool state_loaded);
    void resample(bool state_loaded);
    void env_mixer(bool state_loaded);
    void pole_filter(bool state_loaded);

    uint8_t* dmem_;
    uint8_t* rdram_;

    // Guest address of the next command to fetch. It moves on with each fetch, so at the end of a
    // chunk it already points at the next one.
    uint32_t list_address_ = 0;
    // Signed, because a list whose size isn't a multiple of 8 takes this and chunk_left_ below
    // zero.
    int32_t remaining_ = 0;
    int32_t chunk_left_ = 0;
    uint32_t chunk_position_ = 0;
    // Where kAfterListLoad continues: the task start during the first chunk, the plain fetch once
    // a later chunk has been loaded.
    uint32_t continuation_ = kTaskStart;
    uint32_t w0_ = 0;
    uint32_t w1_ = 0;
    uint32_t target_ = 0;
};

// ---- command loop ----------------------------------------------------------------------------

void Machine::load_chunk() {
    // A list size of 0 or less gives a negative DMA length field and copies nothing. The position
    // still returns to 0, so the next fetch reads what DMEM held there before.
    const int32_t length = std::min(remaining_, kChunkBytes);
    dma_read(kListChunk, list_address_, length - 1);
    chunk_left_ = length;
    chunk_position_ = 0;
}

void Machine::fetch() {
    w0_ = word(kListChunk + chunk_position_);
    w1_ = word(kListChunk + chunk_position_ + 4);
    // The top bit of the opcode byte is dropped, so 0x81 selects the same entry as 0x01.
    const uint32_t opcode = (w0_ >> 24) & 0x7F;
    target_ = half(kJumpTable + 2 * opcode);
    // The address, both byte counts and the position must move together. load_chunk relies on the
    // first two, and the end tests in run on the counts.
    list_address_ += 8;
    remaining_ -= 8;
    chunk_left_ -= 8;
    chunk_position_ += 8;
}

// Interprets jump targets until the list ends, which returns 1, or until a target has no case,
// which returns 3. The first command is fetched without a look at the list size, so even an empty
// list executes one.
uint32_t Machine::run() {
    list_address_ = word(kListAddressField);
    remaining_ = static_cast<int32_t>(word(kListSizeField));
    load_chunk();
    continuation_ = kTaskStart;
    uint32_t next = kTaskStart;
    for (;;) {
        // Jump targets wrap within the 4 KiB of instruction memory, so the entries 0x0118 and
        // 0x1118 both mean kNextCommand. An entry of 0 becomes 0x1000, which has no case.
        switch ((next & 0xFFF) | 0x1000) {
        case kTaskStart:
            // The first chunk is in place: segment 0 is the identity, then fetch. A jump-table entry
            // that lands here fetches at the current chunk position (the load routine is what
            // resets the position).
            set_word(kSegmentTable, 0);
            fetch();
            next = target_;
            continue;
        case kFetchChunkStart:
            fetch();
            next = target_;
            continue;
        case kAfterListLoad:
            next = continuation_;
            continue;
        case kNextCommand:
        case kLoadBufferReturn:
        case kSaveBufferReturn:
        case kLoadBookReturn:
        case kAdpcmSaved:
        case kPoleSaved:
        case kResampleSaved:
        case kEnvMixerSaved:
            // The chunk is tested before the list. With 4 bytes left a whole command is still
            // fetched, its second word coming from whatever lies behind the loaded bytes.
            if (chunk_left_ > 0) {
                fetch();
                next = target_;
                continue;
            }
            if (remaining_ <= 0) {
                return 1;
            }
            load_chunk();
            continuation_ = kFetchChunkStart;
            next = kAfterListLoad;
            continue;
        case kSetSegment: set_segment(); break;
        case kSetBuffer: set_buffer(); break;
        case kSetVolume: set_volume(); break;
        case kSetLoop: set_loop(); break;
        case kLoadBuffer: load_buffer(); break;
        case kSaveBuffer: save_buffer(); break;
        case kLoadAdpcmBook: load_adpcm_book(); break;
        case kClearBuffer: clear_buffer(); break;
        case kMoveDmem: move_dmem(); break;
        case kInterleave: interleave(); break;
        case kMixer: mixer(); break;
        case kAdpcm: adpcm(false); break;
        case kResample: resample(false); break;
        case kEnvMixer: env_mixer(false); break;
        case kPoleFilter: pole_filter(false); break;
        // Entries that point at the return of a state load run the rest of that command with the
        // current command word, the state record being whatever the staging area holds.
        case kAdpcmLoaded: adpcm(true); break;
        case kResampleLoaded: resample(true); break;
        case kEnvMixerLoaded: env_mixer(true); break;
        case kPoleLoaded: pole_filter(true); break;
        default:
            // The effects of the commands before this one stay in DMEM and guest memory.
            return 3;
        }
        next = kNextCommand;
    }
}

// ---- parameter and buffer commands -----------------------------------------------------------

void Machine::set_segment() {
    set_word(kSegmentTable + 4 * (w1_ >> 24), w1_ & 0xFFFFFF);
}

void Machine::set_buffer() {
    if (flags_of(w0_) & kFlagAux) {
        set_half(kDryRightField, static_cast<uint16_t>(buffer(w0_)));
        set_half(kWetLeftField, static_cast<uint16_t>(buffer(w1_ >> 16)));
        set_half(kWetRightField, static_cast<uint16_t>(buffer(w1_)));
    } else {
        set_half(kInputField, static_cast<uint16_t>(buffer(w0_)));
        set_half(kOutputField, static_cast<uint16_t>(buffer(w1_ >> 16)));
        // The count is stored as given; only the two addresses get the buffer base added.
        set_half(kCountField, static_cast<uint16_t>(w1_ & 0xFFFF));
    }
}

void Machine::set_volume() {
    const uint32_t flags = flags_of(w0_);
    const uint16_t value = static_cast<uint16_t>(w0_ & 0xFFFF);
    // The order of the tests is the priority: aux beats volume, and volume beats the ramp target.
    // Flags 0x0C therefore set the gains and leave the volumes alone.
    if (flags & kFlagAux) {
        set_half(kDryGainField, value);
        set_half(kWetGainField, static_cast<uint16_t>(w1_ & 0xFFFF));
    } else if (flags & kFlagVolume) {
        set_half((flags & kFlagLeft) ? kLeftVolumeField : kRightVolumeField, value);
    } else if (flags & kFlagLeft) {
        set_half(kLeftTargetField, value);
        set_word(kLeftRateField, w1_);
    } else {
        set_half(kRightTargetField, value);
        set_word(kRightRateField, w1_);
    }
}

void Machine::set_loop() {
    // The segment is resolved now, so a later change of the segment table doesn't move a loop
    // address that is already set.
    set_word(kLoopStateField, resolve_segment(w1_));
}

void Machine::load_buffer() {
    const uint32_t count = count_field();
    if (count == 0) {
        return;
    }
    dma_read(half(kInputField), resolve_segment(w1_), static_cast<int32_t>(count) - 1);
}

void Machine::save_buffer() {
    const uint32_t count = count_field();
    if (count == 0) {
        return;
    }
    dma_write(half(kOutputField), resolve_segment(w1_), static_cast<int32_t>(count) - 1);
}

void Machine::load_adpcm_book() {
    // The length comes from the command word, not from the count field. A length of 0 makes the
    // field -1 and copies nothing, and 0x100 fills all eight predictors.
    dma_read(kCodebook, resolve_segment(w1_), static_cast<int32_t>(w0_ & 0xFFFF) - 1);
}

void Machine::clear_buffer() {
    const uint32_t n = w1_ & 0xFFFF;
    const uint32_t start = buffer(w0_);
    for (uint32_t block = 0; block < (n + 15) / 16; ++block) {
        for (uint32_t i = 0; i < 16; ++i) {
            set_byte(start + 16 * block + i, 0);
        }
    }
}

void Machine::move_dmem() {
    const uint32_t n = w1_ & 0xFFFF;
    const uint32_t source = buffer(w0_);
    const uint32_t destination = buffer(w1_ >> 16);
    for (uint32_t block = 0; block < (n + 15) / 16; ++block) {
        // Each block is read whole before it is written, as with one vector register. Overlap
        // beyond a block does show: with the destination 16 bytes above the source, the second
        // block reads the copy of the first, which then repeats.
        uint8_t bytes[16];
        for (uint32_t i = 0; i < 16; ++i) {
            bytes[i] = byte(source + 16 * block + i);
        }
        for (uint32_t i = 0; i < 16; ++i) {
            set_byte(destination + 16 * block + i, bytes[i]);
        }
    }
}

void Machine::interleave() {
    // The count is in bytes of one channel, so the output takes twice as much. Both sources come
    // from the command word, and the input field is ignored.
    const uint32_t n = count_field();
    uint32_t left = buffer(w1_ >> 16);
    uint32_t right = buffer(w1_);
    uint32_t out = half(kOutputField);
    for (uint32_t round = 0; round < (n + 15) / 16; ++round) {
        uint16_t l[8];
        uint16_t r[8];
        for (uint32_t k = 0; k < 8; ++k) {
            l[k] = half(left + 2 * k);
            r[k] = half(right + 2 * k);
        }
        for (uint32_t k = 0; k < 8; ++k) {
            set_half(out + 4 * k, l[k]);
            set_half(out + 4 * k + 2, r[k]);
        }
        left += 16;
        right += 16;
        out += 32;
    }
}

void Machine::mixer() {
    const uint32_t n = count_field();
    const int16_t gain = static_cast<int16_t>(w0_ & 0xFFFF);
    const int16_t weight = signed_half(kConstants + 12);
    const uint32_t in = buffer(w1_ >> 16);
    const uint32_t out = buffer(w1_);
    // Works in rounds of 32 bytes, unlike the other buffer commands: a count of 40 gives two
    // rounds, or 32 samples, and 0 gives none.
    const uint32_t samples = 16 * ((n + 31) / 32);
    for (uint32_t j = 0; j < samples; ++j) {
        const int64_t x = signed_half(in + 2 * j);
        const int64_t y = signed_half(out + 2 * j);
        // The old output is weighted and the input added in one accumulator, so clamping happens
        // once at the end. With a weight of 0x7FFF and no input, 1000 becomes 65566768 >> 16,
        // which is 1000 again.
        const int64_t acc = y * weight * 2 + 0x8000 + x * gain * 2;
        set_half(out + 2 * j, static_cast<uint16_t>(high_result(acc)));
    }
}

// ---- ADPCM decoding --------------------------------------------------------------------------

void Machine::adpcm(bool state_loaded) {
    const uint32_t flags = flags_of(w0_);
    const uint32_t state = resolve_segment(w1_);
    uint32_t in = half(kInputField);
    const uint32_t out_base = half(kOutputField);
    int32_t count = signed_count_field();

    if (!state_loaded) {
        // The first 32 bytes of the output buffer hold the previous 16 samples, or zeros after an
        // init, and new samples start behind them. On a resume from the load return, the buffer is
        // used as it stands.
        for (uint32_t i = 0; i < 32; ++i) {
            set_byte(out_base + i, 0);
        }
        if (!(flags & kFlagInit)) {
            // The loop flag changes only where the history is read. The save at the end still goes
            // to the state address of the command.
            const uint32_t source = (flags & kFlagLoop) ? word(kLoopStateField) : state;
            dma_read(out_base, source, 31);
        }
    }

    const int16_t output_scale = signed_half(kConstants + 8);
    const int16_t residual_weight = signed_half(kConstants + 10);
    uint16_t masks[4];
    uint16_t multipliers[4];
    for (uint32_t k = 0; k < 4; ++k) {
        masks[k] = half(0x030 + 2 * k);
        multipliers[k] = half(0x038 + 2 * k);
    }

    // The two samples before the next group of eight.
    int16_t l2 = signed_half(out_base + 28);
    int16_t l1 = signed_half(out_base + 30);
    uint32_t out = out_base + 32;

    // Each pass takes a 9-byte frame and writes 16 samples. With a count of 0 or less no pass
    // runs, and the save below writes the 32 history bytes back to the state record.
    while (count > 0) {
        const uint8_t header = byte(in);
        const uint32_t scale = header >> 4;
        const uint32_t predictor = header & 0x0F;
        uint16_t h[4];
        for (uint32_t k = 0; k < 4; ++k) {
            h[k] = half(in + 1 + 2 * k);
        }
        int16_t s[16];
        for (uint32_t k = 0; k < 16; ++k) {
            // Mask and multiplier move one nibble of the halfword to the top of the lane. With
            // mask 0x0F00 and multiplier 16, 0x1A34 becomes 0xA000, the nibble -6 with its sign in
            // bit 15.
            const uint32_t product = uint32_t(h[k / 4] & masks[k % 4]) * multipliers[k % 4];
            const int16_t r = static_cast<int16_t>(product & 0xFFFF);
            if (scale <= 11) {
                // In effect an arithmetic shift right by 12 - scale. At scale 10 the multiplier is
                // 0x4000, so -24576 becomes -6144. From scale 12 on the residual is used
                // unshifted.
                const int64_t multiplier = 0x8000 >> (11 - scale);
                s[k] = static_cast<int16_t>((int64_t{r} * multiplier) >> 16);
            } else {
                s[k] = r;
            }
        }

        // Predictors above 7 read past the codebook: number 8 starts at 0x5C0, the first byte of
        // the buffers.
        const uint32_t book = kCodebook + 32 * predictor;
        int16_t c0[8];
        int16_t c1[8];
        for (uint32_t i = 0; i < 8; ++i) {
            c0[i] = signed_half(book + 2 * i);
            c1[i] = signed_half(book + 16 + 2 * i);
        }

        for (uint32_t group = 0; group < 2; ++group) {
            const int16_t* g = s + 8 * group;
            int16_t y[8];
            for (uint32_t i = 0; i < 8; ++i) {
                // No output of the group feeds into another, so the eight lanes are independent:
                // the second codebook row carries the effect of earlier residuals. For i = 2 the
                // sum is c0[2] * l2 + c1[2] * l1 + c1[1] * g[0] + c1[0] * g[1] plus the weighted
                // g[2].
                int64_t sum = int64_t{c0[i]} * l2 + int64_t{c1[i]} * l1;
                for (uint32_t j = 0; j < i; ++j) {
                    sum += int64_t{c1[i - 1 - j]} * g[j];
                }
                sum += int64_t{residual_weight} * g[i];
                // The sum lives in bits 16..47 of the accumulator: it wraps at 32 bits.
                const int32_t wrapped = wrap32(sum);
                // Undoes the scale of the residual weight. With a weight of 0x0800 and a scale of
                // 0x0020 the product is 65536, so a residual alone comes out unchanged.
                y[i] = clamp16((int64_t{wrapped} * output_scale) >> 16);
            }
            for (uint32_t i = 0; i < 8; ++i) {
                set_half(out + 2 * i, static_cast<uint16_t>(y[i]));
            }
            l2 = y[6];
            l1 = y[7];
            out += 16;
        }

        count -= 32;
        in += 9;
    }

    // Saves the last 16 samples, which the next call loads as its history. After at least one
    // frame these are the 32 bytes that frame wrote.
    dma_write(out - 32, state, 31);
}

// ---- resampling ------------------------------------------------------------------------------

void Machine::resample(bool state_loaded) {
    const uint32_t flags = flags_of(w0_);
    const uint32_t pitch = w0_ & 0xFFFF;
    const uint32_t state = resolve_segment(w1_);
    // The state address is kept before the state load, so a resume after the load finds whatever
    // the last command left there.
    if (!state_loaded) {
        set_word(kResampleStateAddress, state);
    }

    const uint32_t input = half(kInputField);
    uint32_t out = half(kOutputField);
    const int32_t count = signed_count_field();

    // With the init flag the staging area is not touched until the save: its bytes 0x0C..0x0F
    // keep what they held.
    uint8_t history[8] = {};
    uint16_t fraction = 0;
    if (!(flags & kFlagInit)) {
        if (!state_loaded) {
            dma_read(kStaging, state, 31);
        }
        for (uint32_t i = 0; i < 8; ++i) {
            history[i] = byte(kStaging + i);
        }
        fraction = half(kStaging + 8);
    }

    uint16_t start = static_cast<uint16_t>(input);
    if (flags & kFlagLoop) {
        // Puts the 16 bytes carried over from the last call right before the new input and moves
        // the start back into them by the saved offset.
        for (uint32_t i = 0; i < 16; ++i) {
            set_byte(input - 16 + i, byte(kStaging + 0x10 + i));
        }
        start = static_cast<uint16_t>(input - half(kStaging + 0x0A));
    }
    for (uint32_t i = 0; i < 8; ++i) {
        // Must come after the carried bytes: with an offset of 2 the history covers input - 10 to
        // input - 3, inside the carried area, and has to win there.
        set_byte(uint32_t(start) - 8 + i, history[i]);
    }
    const int16_t origin = static_cast<int16_t>(static_cast<uint16_t>(start - 8));

    int16_t c40[8];
    int16_t c50[8];
    int16_t c60[8];
    int16_t assembly[4][8];
    for (uint32_t i = 0; i < 8; ++i) {
        c40[i] = signed_half(0x040 + 2 * i);
        c50[i] = signed_half(0x050 + 2 * i);
        c60[i] = signed_half(0x060 + 2 * i);
        for (uint32_t v = 0; v < 4; ++v) {
            assembly[v][i] = signed_half(0x070 + 0x10 * v + 2 * i);
        }
    }
    int16_t step[8];
    for (uint32_t i = 0; i < 8; ++i) {
        // Each subtraction saturates on its own, so the two can't be merged into one. With c40 at
        // 6 and c50 at 1 the step is 4, and a pitch of 0x8000 puts that lane 2.0 samples past the
        // start.
        step[i] = saturating_sub(saturating_sub(c40[i], c50[i]), c50[i]);
    }

    const uint32_t rounds = rounds_for(count, 1);
    int16_t last_integer = 0;
    uint16_t last_fraction = fraction;
    uint16_t last_address = 0;
    for (uint32_t round = 0; round < rounds; ++round) {
        int16_t integer[8];
        uint16_t frac[8];
        uint16_t address[8];
        int16_t sums[8];
        for (uint32_t i = 0; i < 8; ++i) {
            const int64_t lane = c50[i];
            int64_t acc;
            // The first round starts from the saved fraction alone, since the integer part of the
            // old position is already in the start address. Later rounds continue from lane 7 of
            // the round before.
            if (round == 0) {
                acc = lane * fraction;
            } else {
                acc = wrap48(lane * last_fraction + lane * last_integer * 65536);
            }
            acc = wrap48(acc + int64_t{step[i]} * pitch);
            // The integer part is taken before c60[0] is added, so that constant reaches only the
            // fraction.
            integer[i] = high_result(acc);
            acc = wrap48(acc + int64_t{static_cast<uint16_t>(c50[i])} * c60[0]);
            frac[i] = low_result(acc);

            const int64_t address_acc = int64_t{static_cast<uint16_t>(c50[i])} * origin +
                                        int64_t{static_cast<uint16_t>(integer[i])} * c60[2];
            // Turns the sample position into a byte address. With c50 at 1 and c60[2] at 2,
            // position 3 from an origin of 0x6B8 reads at 0x6BE.
            address[i] = low_result(address_acc);

            // The top six bits of the fraction pick one of 64 filter entries, each with four
            // coefficients. A fraction of 0x8000 gives index 32, and with c60[4] at 8 and c50 at 1
            // the entry lies at 0x1C0.
            const uint32_t entry_index = (uint32_t{frac[i]} * 64) >> 16;
            const int64_t entry_acc = int64_t(entry_index) * c60[4] + int64_t{static_cast<uint16_t>(c50[i])} * 0xC0;
            const uint16_t entry = low_result(entry_acc);

            int16_t m[4];
            for (uint32_t k = 0; k < 4; ++k) {
                const int16_t x = signed_half(uint32_t{address[i]} + 2 * k);
                const int16_t h = signed_half(uint32_t{entry} + 2 * k);
                m[k] = fractional_multiply(x, h);
            }
            // The pairs saturate before they are joined, and the order shows: 30000 + 10000 clamps
            // to 32767, so adding a second pair of -10000 gives 22767 and not 30000.
            sums[i] = saturating_add(saturating_add(m[0], m[1]), saturating_add(m[2], m[3]));
        }

        // Work vector v holds position v in its first half and position v + 4 in its second.
        for (uint32_t k = 0; k < 8; ++k) {
            int64_t acc = 0;
            for (uint32_t v = 0; v < 4; ++v) {
                // With selectors that are 1 where k & 3 equals v and 0 elsewhere, output k is just
                // sums[k]. Other selectors mix the positions within each half.
                const int16_t s = sums[k < 4 ? v : v + 4];
                acc += int64_t{static_cast<uint16_t>(assembly[v][k])} * s;
            }
            set_half(out + 2 * k, low_result(acc));
        }
        out += 16;

        last_integer = integer[7];
        last_fraction = frac[7];
        last_address = address[7];
    }

    // The next round would start from lane 7 of the last one: that is where the voice resumes.
    const uint32_t next = last_address;
    // Splits the resume point into an aligned part and an offset. For input 0x6C0 and next 0x6CA,
    // t is 2 and the offset 14: the carried bytes begin at 0x6D0, and the next call starts 14
    // bytes before its input, on the byte that was at 0x6D2.
    const uint32_t t = (next + 8 - input) & 0x0F;
    const uint16_t carry_offset = t == 0 ? 0 : static_cast<uint16_t>(16 - t);
    uint8_t carry[16];
    uint8_t saved_history[8];
    // The carried bytes and the history are both read before the staging area is written, so a
    // position that overlaps it still sees the old bytes.
    for (uint32_t i = 0; i < 16; ++i) {
        carry[i] = byte(next + 8 - t + i);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        saved_history[i] = byte(next + i);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        set_byte(kStaging + i, saved_history[i]);
    }
    set_half(kStaging + 0x08, last_fraction);
    set_half(kStaging + 0x0A, carry_offset);
    for (uint32_t i = 0; i < 16; ++i) {
        set_byte(kStaging + 0x10 + i, carry[i]);
    }
    dma_write(kStaging, word(kResampleStateAddress), 31);
}

// ---- envelope mixer --------------------------------------------------------------------------

void Machine::env_mixer(bool state_loaded) {
    const uint32_t flags = flags_of(w0_);
    const bool init = (flags & kFlagInit) != 0;
    const bool aux = (flags & kFlagAux) != 0;
    const uint32_t state = resolve_segment(w1_);

    uint32_t in = half(kInputField);
    uint32_t dry_left = half(kOutputField);
    uint32_t dry_right = half(kDryRightField);
    uint32_t wet_left = aux ? half(kWetLeftField) : kWetDiscard;
    uint32_t wet_right = aux ? half(kWetRightField) : kWetDiscard;
    // Without aux the wet pointers stand still, so each round mixes into the same 16 discarded
    // bytes.
    const uint32_t wet_step = aux ? 16 : 0;
    const int32_t count = signed_count_field();

    Fixed1616 lanes[2][8];
    uint16_t parameters[8];
    // An init takes targets, rates and gains from the DMEM fields. Otherwise they come from the
    // 80-byte state record, so volume commands sent since the init have no effect on a running
    // voice.
    if (init) {
        for (uint32_t i = 0; i < 8; ++i) {
            parameters[i] = half(kEnvelopeParameters + 2 * i);
        }
    } else {
        if (!state_loaded) {
            dma_read(kStaging, state, 79);
        }
        for (uint32_t side = 0; side < 2; ++side) {
            for (uint32_t k = 0; k < 8; ++k) {
                lanes[side][k].integer = signed_half(kStaging + 0x20 * side + 2 * k);
                lanes[side][k].fraction = half(kStaging + 0x20 * side + 0x10 + 2 * k);
            }
        }
        for (uint32_t i = 0; i < 8; ++i) {
            parameters[i] = half(kStaging + 0x40 + 2 * i);
        }
    }

    const uint16_t target[2] = {parameters[0], parameters[3]};
    const Fixed1616 rate[2] = {{static_cast<int16_t>(parameters[1]), parameters[2]},
                               {static_cast<int16_t>(parameters[4]), parameters[5]}};
    const int16_t dry_gain = static_cast<int16_t>(parameters[6]);
    const int16_t wet_gain = static_cast<int16_t>(parameters[7]);
    const int16_t start_volume[2] = {signed_half(kLeftVolumeField), signed_half(kRightVolumeField)};

    const int16_t weight = signed_half(kConstants + 12);
    int16_t c50[8];
    uint16_t spread[8];
    for (uint32_t k = 0; k < 8; ++k) {
        c50[k] = signed_half(0x050 + 2 * k);
        spread[k] = half(0x0B0 + 2 * k);
    }

    // A side rises while its rate is 1.0 or more: it may not pass the target from below (compared
    // unsigned) or from above (compared signed). Only the integer part is limited.
    auto limit = [&](uint32_t side, Fixed1616& v) {
        if (rate[side].integer >= 1) {
            // With a target of 0x4000, a rising lane at 0x4100 is set back to 0x4000. The fraction
            // stays as it is and goes into the next multiplication.
            if (static_cast<uint16_t>(v.integer) > target[side]) {
                v.integer = static_cast<int16_t>(target[side]);
            }
        } else if (v.integer < static_cast<int16_t>(target[side])) {
            v.integer = static_cast<int16_t>(target[side]);
        }
    };

    // An init runs at least two rounds, so even a count of 0 mixes 16 samples.
    const uint32_t rounds = rounds_for(count, init ? 2 : 1);
    for (uint32_t round = 0; round < rounds; ++round) {
        for (uint32_t side = 0; side < 2; ++side) {
            if (init && round == 0) {
                // Spread one step of the ramp over the round's eight samples. As in the volume
                // product, the fraction is the low result of the sum without the integer term.
                const Fixed1616 begin{start_volume[side], 0};
                const Fixed1616 next = multiply_1616(begin, rate[side]);
                const uint32_t borrow = next.fraction < begin.fraction ? 1 : 0;
                const Fixed1616 delta{clamp16(int64_t{next.integer} - begin.integer - borrow),
                                      static_cast<uint16_t>(next.fraction - begin.fraction)};
                for (uint32_t k = 0; k < 8; ++k) {
                    // Each lane gets the start volume plus its share of the step. From 1000 at a
                    // rate of 1.5 the step is 500, so a lane with a spread of 0x8000 and c50 at 1
                    // starts at 1250.
                    int64_t acc = (uint32_t{delta.fraction} * spread[k]) >> 16;
                    acc = wrap48(acc + int64_t{delta.integer} * spread[k]);
                    Fixed1616 v;
                    v.fraction = low_result(acc);
                    acc = wrap48(acc + int64_t{c50[k]} * begin.integer * 65536);
                    v.integer = high_result(acc);
                    lanes[side][k] = v;
                }
            } else {
                for (uint32_t k = 0; k < 8; ++k) {
                    // The rate is the factor for a whole round of eight samples, applied to each
                    // lane on its own, so the ramp is exponential from round to round.
                    lanes[side][k] = multiply_1616(lanes[side][k], rate[side]);
                }
            }
            for (uint32_t k = 0; k < 8; ++k) {
                limit(side, lanes[side][k]);
            }
        }

        // Read everything of the round first, then store dry left, dry right, wet left, wet right.
        int16_t x[8];
        int16_t outputs[4][8];
        // Since all four buffers are read before any is stored, overlapping ones don't add up: the
        // later store wins. Without aux both wet sides share one address, and the right one
        // remains.
        const uint32_t addresses[4] = {dry_left, dry_right, wet_left, wet_right};
        for (uint32_t k = 0; k < 8; ++k) {
            x[k] = signed_half(in + 2 * k);
            for (uint32_t o = 0; o < 4; ++o) {
                outputs[o][k] = signed_half(addresses[o] + 2 * k);
            }
        }
        for (uint32_t k = 0; k < 8; ++k) {
            for (uint32_t side = 0; side < 2; ++side) {
                const int16_t v = lanes[side][k].integer;
                // The ramp volume is scaled by the gain first and only then applied to the sample.
                // A volume of 0x4000 with a gain of 0x7FFF rounds back to 0x4000.
                const int16_t send_dry = fractional_multiply(v, dry_gain);
                const int16_t send_wet = fractional_multiply(v, wet_gain);
                int16_t& dry = outputs[side][k];
                int16_t& wet = outputs[2 + side][k];
                dry = high_result(int64_t{dry} * weight * 2 + 0x8000 + int64_t{x[k]} * send_dry * 2);
                wet = high_result(int64_t{wet} * weight * 2 + 0x8000 + int64_t{x[k]} * send_wet * 2);
            }
        }
        for (uint32_t o = 0; o < 4; ++o) {
            for (uint32_t k = 0; k < 8; ++k) {
                set_half(addresses[o] + 2 * k, static_cast<uint16_t>(outputs[o][k]));
            }
        }

        in += 16;
        dry_left += 16;
        dry_right += 16;
        wet_left += wet_step;
        wet_right += wet_step;
    }

    for (uint32_t side = 0; side < 2; ++side) {
        for (uint32_t k = 0; k < 8; ++k) {
            set_half(kStaging + 0x20 * side + 2 * k, static_cast<uint16_t>(lanes[side][k].integer));
            set_half(kStaging + 0x20 * side + 0x10 + 2 * k, lanes[side][k].fraction);
        }
    }
    for (uint32_t i = 0; i < 8; ++i) {
        // These 16 bytes fill 0xFD0 to 0xFDF, so they replace the state address the resampler
        // keeps at 0xFD0. The resampler writes it anew unless it is resumed after its state load.
        set_half(kStaging + 0x40 + 2 * i, parameters[i]);
    }
    dma_write(kStaging, state, 79);
}

// ---- pole filter -----------------------------------------------------------------------------

void Machine::pole_filter(bool state_loaded) {
    // A count of 0 returns before anything happens: the codebook isn't scaled and the state isn't
    // saved.
    const uint32_t count = count_field();
    if (count == 0) {
        return;
    }
    const uint32_t flags = flags_of(w0_);
    const uint16_t gain_bits = static_cast<uint16_t>(w0_ & 0xFFFF);
    const int16_t gain = static_cast<int16_t>(gain_bits);
    const uint32_t state = resolve_segment(w1_);

    int16_t y2 = 0;
    int16_t y1 = 0;
    if (!(flags & kFlagInit)) {
        if (!state_loaded) {
            dma_read(kStaging, state, 7);
        }
        // The record holds the last four outputs, of which only the newest two are used.
        y2 = signed_half(kStaging + 4);
        y1 = signed_half(kStaging + 6);
    }

    int16_t c0[8];
    int16_t c1[8];
    int16_t d[8];
    // Four times the gain, kept to 16 bits: 0x2000 gives 0x8000 and so halves c1, while 0x4000
    // wraps to 0 and clears all of d.
    const uint32_t scaled_gain = (4u * gain_bits) & 0xFFFF;
    for (uint32_t k = 0; k < 8; ++k) {
        c0[k] = signed_half(kCodebook + 2 * k);
        c1[k] = signed_half(kCodebook + 16 + 2 * k);
        d[k] = static_cast<int16_t>((int64_t{c1[k]} * scaled_gain) >> 16);
    }
    // The scaled coefficients are built in place of c1.
    for (uint32_t k = 0; k < 8; ++k) {
        // The second codebook row is lost for later commands. Another filter run needs the
        // codebook loaded again, or it would start from the scaled row.
        set_half(kCodebook + 16 + 2 * k, static_cast<uint16_t>(d[k]));
    }

    uint32_t in = half(kInputField);
    uint32_t out = half(kOutputField);
    for (uint32_t round = 0; round < (count + 15) / 16; ++round) {
        int16_t x[8];
        for (uint32_t i = 0; i < 8; ++i) {
            x[i] = signed_half(in + 2 * i);
        }
        int16_t y[8];
        for (uint32_t i = 0; i < 8; ++i) {
            // The old outputs use the unscaled row, the earlier inputs the row scaled by the gain.
            // For i = 1 the sum is c0[1] * y2 + c1[1] * y1 + d[0] * x[0] + gain * x[1].
            int64_t sum = int64_t{c0[i]} * y2 + int64_t{c1[i]} * y1;
            for (uint32_t j = 0; j < i; ++j) {
                sum += int64_t{d[i - 1 - j]} * x[j];
            }
            sum += int64_t{gain} * x[i];
            // The sum wraps at 32 bits first and is clamped only after the shift. The shift by 14
            // makes a gain of 0x4000 equal to 1.0.
            y[i] = clamp16(int64_t{wrap32(sum)} >> 14);
        }
        for (uint32_t i = 0; i < 8; ++i) {
            set_half(out + 2 * i, static_cast<uint16_t>(y[i]));
        }
        y2 = y[6];
        y1 = y[7];
        in += 16;
        out += 16;
    }

    // The last four outputs go straight from the output buffer; the staging area only receives
    // the state that is read.
    dma_write(out - 8, state, 7);
}

} // namespace

// Expects DMEM as it is after the task start-up, with the microcode data, list address and list
// size in place. A new machine is made for each call, so what carries over between tasks is only
// in the two memories.
uint32_t run_task(Dmem& dmem, uint8_t* rdram) {
    Machine machine(dmem, rdram);
    return machine.run();
}

} // namespace reference
