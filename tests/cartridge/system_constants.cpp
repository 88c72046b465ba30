// The constants of the game's maths library, its game clock, its random generator and its text
// formatter. The places are the game's; the values are the usual ones of such a library, which
// the layout alone leaves to us.
#include <cmath>
#include <numbers>
#include <string>

#include "cartridge/game_cartridge.hpp"

namespace brelk::cartridge {

void add_system_constants(Cartridge& cartridge) {
    constexpr double pi = std::numbers::pi;
    // The vector length's eight coefficients: length = K small + big, K chosen per eighth of
    // small / big so that the error is least over the eighth.
    Region lengths = cartridge.place_guest(0x800B65E0, 64, "vector length coefficients");
    for (uint32_t k = 0; k < 8; ++k) {
        const double low = k / 8.0, high = (k + 1) / 8.0;
        lengths.f64(8 * k, (std::hypot(1.0, high) - std::hypot(1.0, low)) / (high - low));
    }
    Region maths = cartridge.place_guest(0x800B6620, 0xE8, "maths constants");
    maths.f64(0x00, 32767.0);   // the random divisor: results from 0 up to the limit itself
    maths.f64(0x08, 1.0e-4);    // the gimbal-lock test of the Euler angles
    maths.f32(0x10, static_cast<float>(-pi / 2));
    maths.f32(0x14, static_cast<float>(pi / 2));
    maths.f64(0x18, 0.0);       // key interpolation clamps below 0 and above 1
    maths.f64(0x20, 1.0);
    maths.f64(0x28, 2 * pi);    // a turn
    // The three angle wraps into (-pi, pi]: high bound, step down, low bound, step up (the last
    // two swapped in the sum and difference forms).
    for (uint32_t at : {0x30u, 0x50u, 0x70u}) {
        const bool swapped = at != 0x30;
        maths.f64(at, pi).f64(at + 8, 2 * pi).f64(at + (swapped ? 0x18 : 0x10), -pi).f64(at + (swapped ? 0x10 : 0x18), 2 * pi);
    }
    maths.f64(0x90, 1.0e-18);   // components below these are left out of the normalisation
    maths.f64(0x98, 1.0e-18);
    maths.f64(0xA0, 1.0e-30);
    // The rotations leave the matrix alone for an angle within a millionth of a radian of 0.
    for (uint32_t at = 0xA8; at < 0xE8; at += 16) maths.f64(at, -1.0e-6).f64(at + 8, 1.0e-6);

    // The game clock: a displayed frame every second vertical blank at 60 Hz (and at 50 Hz), for
    // the catch-up and the reset; ticks of a sixtieth of a second; the clock starts again after
    // an hour, before single precision gets coarse.
    cartridge.place_guest(0x800B6790, 0x38, "game clock constants")
        .f64(0x00, 2.0 / 60.0)
        .f64(0x08, 2.0 / 50.0)
        .f64(0x10, 2.0 / 60.0)
        .f64(0x18, 2.0 / 50.0)
        .f64(0x20, 60.0)
        .f64(0x28, 60.0)
        .f64(0x30, 3600.0);

    // The random generator's state before any seeding.
    cartridge.place_guest(0x800A3470, 4, "random state").u32(0, 0x000051ED);

    // The formatter's fill patterns (spaces, zeros), its texts for an infinite and a not-a-number
    // double, its digit sets, the text of a null string, the bias of a double's integer digits
    // and the smallest fraction that %g shows without an exponent.
    Region formatter = cartridge.place_guest(0x800A9CB0, 0x98, "formatter constants");
    formatter.text(0x00, std::string(16, ' '), 16).text(0x10, std::string(16, '0'), 16);
    formatter.text(0x20, "inf", 4).text(0x24, "nan", 4).text(0x28, "0123456789abcdef", 16).text(0x3C, "(null)", 8);
    formatter.text(0x44, "0123456789ABCDEF", 16).text(0x58, "0123456789abcdef", 16);
    formatter.f64(0x88, 0.03).f64(0x90, 1.0e-4);
}

} // namespace brelk::cartridge
