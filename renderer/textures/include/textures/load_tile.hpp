// The RDP tile descriptor of a texture load, as the texture cache stores it with each texture.
#pragma once
#include <cstdint>

namespace Tessera {

struct LoadTile {
    uint8_t fmt = 0;      // 0 = RGBA
    uint8_t siz = 0;      // 0 = 4-bit, 1 = 8-bit, 2 = 16-bit, 3 = 32-bit texels
    uint16_t line = 0;    // row stride in 64-bit TMEM words
    uint16_t tmem = 0;    // start address in 64-bit TMEM words
    uint8_t palette = 0;  // palette number of a 4-bit texture
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint16_t uls = 0;     // corners in the RDP command's encoding
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
};

// Size of the RDP's texture memory in bytes.
constexpr uint32_t TMEMBytes = 4096;

} // namespace Tessera
