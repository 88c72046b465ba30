// The game's printf-style formatter: directives, field assembly and its digit-by-digit double
// conversion, writing into guest memory with the fill patterns and digit strings of the game's data.
#include <bit>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "brelk/game/printing.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;

extern "C" {
void func_8000C880(uint8_t* rdram, zirera_context* ctx);
void func_8000C9B0(uint8_t* rdram, zirera_context* ctx);
void func_8000CB08(uint8_t* rdram, zirera_context* ctx);
}

namespace {

// Texts and constants of the game's data.
constexpr uint32_t field_fill = 0x800A9CB0;
constexpr uint32_t zero_fill = 0x800A9CC0;
constexpr uint32_t infinity_text = 0x800A9CD0;
constexpr uint32_t nan_text = 0x800A9CD4;
constexpr uint32_t pointer_digits = 0x800A9CD8;
constexpr uint32_t null_text = 0x800A9CEC;
constexpr uint32_t upper_digits = 0x800A9CF4;
constexpr uint32_t lower_digits = 0x800A9D08;
constexpr uint32_t digit_bias = 0x800A9D38;
constexpr uint32_t plain_threshold = 0x800A9D40;

constexpr uint32_t conversion_buffer_size = 348;
// The formatter's frame for a double: outgoing arguments, the conversion record, the buffer.
constexpr uint32_t conversion_record_offset = 0x18;
constexpr uint32_t conversion_buffer_offset = 0x30;
constexpr uint32_t conversion_frame_size = (conversion_buffer_offset + conversion_buffer_size + 7) & ~7u;
constexpr int max_float_precision = 39;
constexpr int max_integer_digits = 320;

inline bool in_guest(uint32_t address) { return is_guest_range(address, 1); }
inline uint8_t guest_byte(const uint8_t* rdram, uint32_t address) { return in_guest(address) ? read_u8(rdram, address) : 0; }

bool is_nan(double v) {
    uint64_t bits = std::bit_cast<uint64_t>(v);
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (bits & 0x000FFFFFFFFFFFFFull) != 0;
}
bool is_infinite(double v) { return (std::bit_cast<uint64_t>(v) & 0x7FFFFFFFFFFFFFFFull) == 0x7FF0000000000000ull; }

// The caller's buffer: bytes past its end are counted but never stored; the last byte is kept
// for the terminator.
class Output {
public:
    Output(uint8_t* rdram, uint32_t buffer, uint32_t capacity) : rdram_(rdram), buffer_(buffer), capacity_(capacity) {}
    void put(uint8_t c) {
        if (pos_ + 1 < capacity_) write_u8(rdram_, buffer_ + static_cast<uint32_t>(pos_), c);
        ++pos_;
    }
    // n bytes of a 16-byte fill pattern of the game's data.
    void fill(uint32_t pattern, int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            if (pos_ + 1 >= capacity_) {
                pos_ += static_cast<uint64_t>(n - i);
                return;
            }
            put(read_u8(rdram_, pattern + static_cast<uint32_t>(i & 15)));
        }
    }
    void terminate() {
        if (capacity_ == 0) return;
        uint64_t at = pos_ < capacity_ - 1 ? pos_ : capacity_ - 1;
        write_u8(rdram_, buffer_ + static_cast<uint32_t>(at), 0);
    }
    uint32_t text_length() const {
        uint32_t n = 0;
        while (n + 1 < capacity_ && read_u8(rdram_, buffer_ + n) != 0) ++n;
        return n;
    }

private:
    uint8_t* rdram_;
    uint32_t buffer_;
    uint64_t capacity_;
    uint64_t pos_ = 0;
};

// The guest argument list: words at 4-byte and doubles at 8-byte boundaries.
class Arguments {
public:
    Arguments(const uint8_t* rdram, uint32_t next) : rdram_(rdram), next_(next) {}
    uint32_t word() {
        next_ = (next_ + 3) & ~3u;
        uint32_t v = is_guest_range(next_, 4) ? read_u32(rdram_, next_) : 0;
        next_ += 4;
        return v;
    }
    double real() {
        next_ = (next_ + 7) & ~7u;
        double v = is_guest_range(next_, 8) ? read_f64(rdram_, next_) : 0.0;
        next_ += 8;
        return v;
    }

private:
    const uint8_t* rdram_;
    uint32_t next_;
};

struct Directive {
    bool left = false, zero = false, alternate = false, hex_prefix = false;
    bool is_short = false, is_long = false;
    char sign = 0;
    int32_t width = 0;
    int32_t precision = -1;
    int32_t extra_zeros = 0;
    char prefix_letter = 'x';
};

// The record through which the formatter and its double conversion meet, in the formatter's
// frame: the inputs of the conversion, and its sign, exponent and spilled zeros as outputs.
namespace conversion {
constexpr Field<uint32_t> buffer{0x00};      // the conversion buffer; its first byte is kept for a carry
constexpr Field<uint32_t> buffer_end{0x04};  // one past its last byte
constexpr Field<int32_t> precision{0x08};
constexpr Field<uint8_t> character{0x0C};    // e, E, f, g or G
constexpr Field<uint8_t> alternate{0x0D};    // 1 with the alternate form
constexpr Field<uint8_t> sign{0x0E};         // out: '-' or 0
constexpr Field<int32_t> exponent{0x10};     // out: the decimal exponent of the e form
constexpr Field<int32_t> spilled_zeros{0x14};  // out: trailing zeros that did not fit the buffer
constexpr uint32_t size = 0x18;
} // namespace conversion

// The digit-by-digit double conversion of func_8000CB08 over the record at `record`.
class DoubleConversion {
public:
    DoubleConversion(uint8_t* rdram, zirera_context* ctx, uint32_t record, uint32_t split_slot)
        : rdram_(rdram), ctx_(ctx), record_(record), split_slot_(split_slot),
          buffer_(get(rdram, record, conversion::buffer)),
          capacity_(static_cast<int>(get(rdram, record, conversion::buffer_end) - buffer_)) {}

    // Converts v; returns the length of the text, which begins at the buffer's second byte, or at
    // its first when a carry digit went there.
    int convert(double v) {
        const int p = get(rdram_, record_, conversion::precision);
        const bool alternate = get(rdram_, record_, conversion::alternate) != 0;
        const char c = static_cast<char>(get(rdram_, record_, conversion::character));
        begin_ = 1;
        pos_ = 1;
        set(rdram_, record_, conversion::sign, 0);
        set(rdram_, record_, conversion::exponent, 0);
        set(rdram_, record_, conversion::spilled_zeros, 0);
        if (v < 0.0) {
            v = -v;
            set(rdram_, record_, conversion::sign, '-');
        }
        double integral;
        fraction_ = split(v, integral);
        double bias = read_f64(rdram_, digit_bias);
        digit_count_ = 0;
        while (integral != 0.0) {
            double r = split(integral / 10.0, integral);
            char digit = static_cast<char>('0' + trunc_w((r + bias) * 10.0));
            if (digit_count_ < max_integer_digits) integer_digits_[digit_count_++] = digit;
        }
        switch (c) {
        case 'f': convert_fixed(p, alternate); break;
        case 'e':
        case 'E': convert_exponential(p, alternate, false, c); break;
        default: convert_general(p, alternate, c == 'G' ? 'E' : 'e'); break;
        }
        return pos_ - begin_;
    }

private:
    double split(double x, double& integral) {
        ctx_->f12.d = x;
        set_arg(ctx_, 2, split_slot_);
        func_8000C880(rdram_, ctx_);
        integral = read_f64(rdram_, split_slot_);
        return ctx_->f0.d;
    }
    // Next fraction digit: the integral part of F x 10, F keeping the rest.
    char next_fraction_digit() {
        double digit;
        fraction_ = split(fraction_ * 10.0, digit);
        return static_cast<char>('0' + trunc_w(digit));
    }
    char at(int i) const { return static_cast<char>(read_u8(rdram_, buffer_ + static_cast<uint32_t>(i))); }
    void put(char c) {
        if (pos_ < capacity_) write_u8(rdram_, buffer_ + static_cast<uint32_t>(pos_++), static_cast<uint8_t>(c));
    }
    void put_zeros(int n) {
        for (; n > 0 && pos_ < capacity_; --n) put('0');
        set(rdram_, record_, conversion::spilled_zeros, get(rdram_, record_, conversion::spilled_zeros) + n);
    }
    void put_point(int p, bool alternate) {
        if (p > 0 || alternate) put('.');
    }
    void put_integer_digits() {
        for (int i = digit_count_ - 1; i >= 0; --i) put(integer_digits_[i]);
    }
    int exponent() const { return get(rdram_, record_, conversion::exponent); }
    void set_exponent(int e) { set(rdram_, record_, conversion::exponent, e); }

    // Rounds the written digits with func_8000C9B0: by the fraction f, or by the deciding digit
    // when f is 0.
    void round(double f, int deciding, bool exponential) {
        GuestFrame frame(rdram_, ctx_, 0x18);
        ctx_->f12.d = f;
        set_arg(ctx_, 2, record_);
        set_arg(ctx_, 3, buffer_ + static_cast<uint32_t>(pos_ - 1));
        frame.set_outgoing_arg(4, static_cast<uint32_t>(deciding));
        frame.set_outgoing_arg(5, exponential ? 1u : 0u);
        func_8000C9B0(rdram_, ctx_);
        if (read_u8(rdram_, buffer_) != 0) begin_ = 0;
    }
    void round_with_fraction(bool exponential) { round(fraction_, 0, exponential); }

    void convert_fixed(int p, bool alternate) {
        if (digit_count_ == 0) {
            put('0');
        } else {
            put_integer_digits();
        }
        put_point(p, alternate);
        for (; p > 0 && fraction_ != 0.0; --p) put(next_fraction_digit());
        if (fraction_ != 0.0) round_with_fraction(false);
        put_zeros(p);
    }

    void convert_exponential(int p, bool alternate, bool trim, char exponent_letter) {
        if (digit_count_ > 0) {
            set_exponent(digit_count_ - 1);
            put(integer_digits_[digit_count_ - 1]);
            put_point(p, alternate);
            int next = digit_count_ - 2;
            for (; p > 0 && next >= 0; --p) put(integer_digits_[next--]);
            if (p == 0 && next >= 0) {
                round(0.0, integer_digits_[next] - '0', true);
                fraction_ = 0.0;
            }
        } else if (fraction_ != 0.0) {
            int e = -1;
            char digit;
            while ((digit = next_fraction_digit()) == '0') --e;
            set_exponent(e);
            put(digit);
            put_point(p, alternate);
        } else {
            put('0');
            put_point(p, alternate);
        }
        for (; p > 0 && fraction_ != 0.0; --p) put(next_fraction_digit());
        if (fraction_ != 0.0) round_with_fraction(true);
        if (trim) {
            trim_zeros();
        } else {
            put_zeros(p);
        }
        put(exponent_letter);
        int e = exponent();
        put(e < 0 ? '-' : '+');
        if (e < 0) e = -e;
        if (e < 10) put('0');
        char digits[8];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + e % 10);
            e /= 10;
        } while (e != 0);
        while (n > 0) put(digits[--n]);
    }

    void convert_general(int p, bool alternate, char exponent_letter) {
        if (p == 0) p = 1;
        double threshold = read_f64(rdram_, plain_threshold);
        if (digit_count_ > p || (digit_count_ == 0 && fraction_ > 0.0 && fraction_ < threshold)) {
            convert_exponential(p - 1, alternate, !alternate, exponent_letter);
            return;
        }
        if (digit_count_ == 0) {
            put('0');
        } else {
            put_integer_digits();
            p -= digit_count_;
        }
        bool point = p > 0 || alternate;
        if (point) put('.');
        if (fraction_ != 0.0 && p > 0) {
            char digit;
            do {
                digit = next_fraction_digit();
                put(digit);
            } while (digit == '0' && fraction_ != 0.0);
            while (--p > 0 && fraction_ != 0.0) put(next_fraction_digit());
        }
        if (fraction_ != 0.0) round_with_fraction(false);
        if (alternate) {
            put_zeros(p);
        } else if (point) {
            trim_zeros();
        }
    }

    void trim_zeros() {
        while (pos_ > begin_ && at(pos_ - 1) == '0') --pos_;
        if (pos_ > begin_ && at(pos_ - 1) == '.') --pos_;
    }

    uint8_t* rdram_;
    zirera_context* ctx_;
    uint32_t record_;
    uint32_t split_slot_;
    uint32_t buffer_;
    int capacity_;
    char integer_digits_[max_integer_digits];
    int digit_count_ = 0;
    int begin_ = 1, pos_ = 1;
    double fraction_ = 0.0;
};

// One formatting run over the caller's buffer.
class Formatter {
public:
    Formatter(uint8_t* rdram, zirera_context* ctx, Output& out, uint32_t arguments)
        : rdram_(rdram), ctx_(ctx), out_(out), args_(rdram, arguments) {}

    void run(uint32_t format) {
        for (;;) {
            uint8_t c = guest_byte(rdram_, format++);
            while (c != '%' && c != 0) {
                out_.put(c);
                ++count_;
                c = guest_byte(rdram_, format++);
            }
            if (c == 0) break;
            format = directive(format);
            if (format == 0) break;
        }
        out_.terminate();
    }

private:
    // Reads one directive after its '%' and produces it; returns the format position after it,
    // or 0 at the format's end.
    uint32_t directive(uint32_t format) {
        Directive d;
        for (;;) {
            uint8_t c = guest_byte(rdram_, format++);
            switch (c) {
            case 0: return 0;
            case ' ':
                if (d.sign == 0) d.sign = ' ';
                continue;
            case '+': d.sign = '+'; continue;
            case '-': d.left = true; continue;
            case '#': d.alternate = true; continue;
            case '0': d.zero = true; continue;
            case 'h': d.is_short = true; continue;
            case 'l': d.is_long = true; continue;
            case 'L': continue;
            case '*': {
                int32_t w = static_cast<int32_t>(args_.word());
                if (w < 0) {
                    d.left = true;
                    w = static_cast<int32_t>(0u - static_cast<uint32_t>(w));
                }
                d.width = w;
                continue;
            }
            case '.':
                if (guest_byte(rdram_, format) == '*') {
                    ++format;
                    d.precision = static_cast<int32_t>(args_.word());
                    if (d.precision < 0) d.precision = -1;
                } else {
                    uint32_t value = 0;
                    while (is_digit(guest_byte(rdram_, format))) value = value * 10 + (guest_byte(rdram_, format++) - '0');
                    d.precision = static_cast<int32_t>(value) < 0 ? -1 : static_cast<int32_t>(value);
                }
                continue;
            default: break;
            }
            if (c >= '1' && c <= '9') {
                uint32_t value = c - '0';
                while (is_digit(guest_byte(rdram_, format))) value = value * 10 + (guest_byte(rdram_, format++) - '0');
                d.width = static_cast<int32_t>(value);
                continue;
            }
            convert(d, static_cast<char>(c));
            return format;
        }
    }

    static bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

    void convert(Directive& d, char c) {
        switch (c) {
        case 'D': d.is_long = true; [[fallthrough]];
        case 'd':
        case 'i': {
            uint32_t v = args_.word();
            int32_t value = d.is_short && !d.is_long ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
            uint32_t magnitude = static_cast<uint32_t>(value);
            if (value < 0) {
                magnitude = 0u - magnitude;
                d.sign = '-';
            }
            integer(d, magnitude, 10);
            return;
        }
        case 'U': d.is_long = true; [[fallthrough]];
        case 'u': d.sign = 0; integer(d, unsigned_argument(d), 10); return;
        case 'O': d.is_long = true; [[fallthrough]];
        case 'o': d.sign = 0; integer(d, unsigned_argument(d), 8); return;
        case 'x':
        case 'X': {
            d.sign = 0;
            uint32_t v = unsigned_argument(d);
            if (d.alternate && v != 0) {
                d.hex_prefix = true;
                d.prefix_letter = c;
            }
            integer(d, v, 16, c == 'x' ? lower_digits : upper_digits);
            return;
        }
        case 'b':
        case 'B': d.sign = 0; integer(d, unsigned_argument(d), 2); return;
        case 'p':
            d.sign = 0;
            d.hex_prefix = true;
            d.prefix_letter = 'x';
            integer(d, args_.word(), 16, pointer_digits);
            return;
        case 'c': {
            d.sign = 0;
            char ch = static_cast<char>(args_.word());
            field(d, &ch, 1, 0);
            return;
        }
        case 's': string(d); return;
        case 'n': {
            uint32_t target = args_.word();
            if (d.is_short && !d.is_long) {
                if (is_guest_range(target, 2) && (target & 1) == 0) write_u16(rdram_, target, static_cast<uint16_t>(count_));
            } else if (is_guest_range(target, 4) && (target & 3) == 0) {
                write_u32(rdram_, target, count_);
            }
            return;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': real(d, c); return;
        default:
            out_.put(static_cast<uint8_t>(c));
            ++count_;
            return;
        }
    }

    uint32_t unsigned_argument(const Directive& d) {
        uint32_t v = args_.word();
        return d.is_short && !d.is_long ? (v & 0xFFFF) : v;
    }

    // Digits from the least significant end: decimal, octal and binary as '0' + digit, hexadecimal
    // from a digit string of the game's data.
    void integer(Directive& d, uint32_t value, uint32_t base, uint32_t hex_digits = 0) {
        if (d.precision >= 0) d.zero = false;
        char digits[40];
        int end = 40, start = 40;
        if (!(value == 0 && d.precision == 0)) {
            uint32_t shift = base == 16 ? 4 : base == 8 ? 3 : 1;
            do {
                uint32_t digit = base == 10 ? value % 10 : value & (base - 1);
                value = base == 10 ? value / 10 : value >> shift;
                digits[--start] = static_cast<char>(base == 16 ? read_u8(rdram_, hex_digits + digit) : '0' + digit);
            } while (value != 0);
        }
        if (base == 8 && d.alternate && (start == end || digits[start] != '0')) digits[--start] = '0';
        field(d, digits + start, end - start, d.precision);
    }

    void string(Directive& d) {
        d.sign = 0;
        uint32_t s = args_.word();
        if (s == 0 || !in_guest(s)) s = null_text;
        int32_t size = 0;
        while ((d.precision < 0 || size < d.precision) && in_guest(s + static_cast<uint32_t>(size)) &&
               read_u8(rdram_, s + static_cast<uint32_t>(size)) != 0) {
            ++size;
        }
        guest_field(d, s, size);
    }

    void real(Directive& d, char c) {
        double v = args_.real();
        if (is_infinite(v)) {
            if (v < 0.0) d.sign = '-';
            guest_field(d, infinity_text, 3);
            return;
        }
        if (is_nan(v)) {
            guest_field(d, nan_text, 3);
            return;
        }
        int p = d.precision < 0 ? 6 : d.precision;
        if (p > max_float_precision) {
            bool general = c == 'g' || c == 'G';
            if (!general || d.alternate) d.extra_zeros = p - max_float_precision;
            p = max_float_precision;
        }
        // The conversion record and buffer in this routine's frame, the buffer's carry byte cleared.
        GuestFrame frame(rdram_, ctx_, conversion_frame_size);
        const uint32_t record = frame.local(conversion_record_offset);
        const uint32_t buffer = frame.local(conversion_buffer_offset);
        set(rdram_, record, conversion::buffer, buffer);
        set(rdram_, record, conversion::buffer_end, buffer + conversion_buffer_size);
        set(rdram_, record, conversion::precision, p);
        set(rdram_, record, conversion::character, static_cast<uint8_t>(c));
        set(rdram_, record, conversion::alternate, d.alternate ? 1 : 0);
        write_u8(rdram_, buffer, 0);
        ctx_->f12.d = v;
        set_arg(ctx_, 2, record);
        func_8000CB08(rdram_, ctx_);
        const int32_t length = result_s32(ctx_);
        if (get(rdram_, record, conversion::sign) == '-') d.sign = '-';
        d.extra_zeros += get(rdram_, record, conversion::spilled_zeros);
        guest_field(d, read_u8(rdram_, buffer) != 0 ? buffer : buffer + 1, length);
    }

    // A field whose text lies in guest memory.
    void guest_field(const Directive& d, uint32_t text, int32_t size) {
        assemble(d, size, 0, [&] {
            for (int32_t i = 0; i < size; ++i) out_.put(read_u8(rdram_, text + static_cast<uint32_t>(i)));
        });
    }

    void field(Directive& d, const char* text, int32_t size, int32_t integer_precision) {
        assemble(d, size, integer_precision, [&] {
            for (int32_t i = 0; i < size; ++i) out_.put(static_cast<uint8_t>(text[i]));
        });
    }

    // Field assembly around a converted text of `size` bytes written by `put_text`.
    template <typename PutText>
    void assemble(const Directive& d, int32_t size, int32_t integer_precision, PutText put_text) {
        int64_t fieldsize = int64_t{size} + d.extra_zeros + (d.sign != 0 ? 1 : d.hex_prefix ? 2 : 0);
        int64_t realsize = integer_precision > fieldsize ? integer_precision : fieldsize;
        int64_t pad = d.width - realsize;
        if (!d.left && !d.zero) out_.fill(field_fill, pad);
        if (d.sign != 0) {
            out_.put(static_cast<uint8_t>(d.sign));
        } else if (d.hex_prefix) {
            out_.put('0');
            out_.put(static_cast<uint8_t>(d.prefix_letter));
        }
        if (d.zero && !d.left) out_.fill(zero_fill, pad);
        out_.fill(zero_fill, integer_precision - fieldsize);
        put_text();
        out_.fill(zero_fill, d.extra_zeros);
        if (d.left) out_.fill(field_fill, pad);
        count_ += static_cast<uint32_t>(d.width > realsize ? d.width : realsize);
        out_.terminate();
    }

    uint8_t* rdram_;
    zirera_context* ctx_;
    Output& out_;
    Arguments args_;
    uint32_t count_ = 0;
};

} // namespace

namespace brelk::game {

uint32_t format_guest_text(uint8_t* rdram, zirera_context* ctx, uint32_t buffer, uint32_t capacity, uint32_t format,
                           uint32_t arguments) {
    if (!is_guest_range(buffer, capacity)) capacity = in_guest(buffer) ? guest_base + guest_window_size - buffer : 0;
    GuestFrame frame(rdram, ctx, 0x18);
    Output out(rdram, buffer, capacity);
    Formatter formatter(rdram, ctx, out, arguments);
    formatter.run(format);
    return out.text_length();
}

} // namespace brelk::game

extern "C" {

// Rounds the digits written up to a3 upwards in place when the deciding value (the integer part
// of f12 x 10, or the stack word sp+0x10 when f12 is 0) is above 4, carrying left over '9's and a
// '.'; a carry past the first digit makes it '1' and raises the exponent of the conversion record
// at a2 (sp+0x14 = 1, the e form) or puts a '1' before the first digit. Otherwise a value of sign
// '-' whose digits are all zero loses its sign.
void func_8000C9B0(uint8_t* rdram, zirera_context* ctx) {
    const double f = ctx->f12.d;
    const uint32_t record = arg_u32(ctx, 2), last = arg_u32(ctx, 3);
    const int32_t deciding = f != 0.0 ? trunc_w(f * 10.0) : static_cast<int32_t>(stack_arg(rdram, ctx, 4));
    const bool exponential = stack_arg(rdram, ctx, 5) != 0;
    const uint32_t buffer = get(rdram, record, conversion::buffer);
    const uint32_t first = read_u8(rdram, buffer) != 0 ? buffer : buffer + 1;
    if (deciding > 4) {
        for (uint32_t a = last;; --a) {
            if (a < first) {
                if (exponential) {
                    write_u8(rdram, first, '1');
                    set(rdram, record, conversion::exponent, get(rdram, record, conversion::exponent) + 1);
                } else {
                    write_u8(rdram, first - 1, '1');
                }
                return;
            }
            const uint8_t c = read_u8(rdram, a);
            if (c == '.') continue;
            if (c + 1 <= '9') {
                write_u8(rdram, a, static_cast<uint8_t>(c + 1));
                return;
            }
            write_u8(rdram, a, '0');
        }
    }
    if (get(rdram, record, conversion::sign) != '-') return;
    for (uint32_t a = first; a <= last; ++a) {
        const uint8_t c = read_u8(rdram, a);
        if (c != '0' && c != '.') return;
    }
    set(rdram, record, conversion::sign, 0);
}

// Converts the double in f12 as the conversion record at a2 asks (precision, e/E/f/g/G, the
// alternate form) into the record's buffer; returns the length of the text and leaves its sign,
// exponent and spilled zeros in the record.
void func_8000CB08(uint8_t* rdram, zirera_context* ctx) {
    const double v = ctx->f12.d;
    const uint32_t record = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x20);
    DoubleConversion conversion(rdram, ctx, record, frame.local(0x18));
    set_result(ctx, static_cast<uint32_t>(conversion.convert(v)));
}

// An empty routine of the formatter's library.
void func_8000CB00(uint8_t* rdram, zirera_context* ctx) {
    (void)rdram;
    (void)ctx;
}

// 1 when the double in f12 is not a number.
void func_8000D3A4(uint8_t* rdram, zirera_context* ctx) {
    (void)rdram;
    set_result(ctx, is_nan(ctx->f12.d) ? 1u : 0u);
}

// 1 when the double in f12 is infinite.
void func_8000D40C(uint8_t* rdram, zirera_context* ctx) {
    (void)rdram;
    set_result(ctx, is_infinite(ctx->f12.d) ? 1u : 0u);
}

// The formatter: buffer, format and argument-list address; returns the length of the text.
// The text never leaves guest memory.
void func_8000D474(uint8_t* rdram, zirera_context* ctx) {
    uint32_t buffer = arg_u32(ctx, 0), format = arg_u32(ctx, 1), arguments = arg_u32(ctx, 2);
    set_result(ctx, format_guest_text(rdram, ctx, buffer, 0xFFFFFFFFu, format, arguments));
}

// sprintf: the arguments after the format continue from the caller's home slots onto its stack.
void func_8000E194(uint8_t* rdram, zirera_context* ctx) {
    uint32_t sp = static_cast<uint32_t>(ctx->r29);
    write_u32(rdram, sp + 8, arg_u32(ctx, 2));
    write_u32(rdram, sp + 12, arg_u32(ctx, 3));
    GuestFrame frame(rdram, ctx, 0x18);
    set_arg(ctx, 2, sp + 8);
    func_8000D474(rdram, ctx);
}

} // extern "C"
