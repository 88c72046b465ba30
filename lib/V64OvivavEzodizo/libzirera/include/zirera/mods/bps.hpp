// BPS ROM patches ("BPS1"): checking a patch against its source and building the target.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zirera::mods {

// Results of apply_bps_patch.
enum BpsResult : int {
    BpsGood = 0,
    // Wrong magic, truncated numbers or actions, reads outside the source or the output,
    // a target larger than the cap, or a result whose size differs from the declared one.
    BpsMalformed = 1,
    // The patch's source size differs from the size of the source image.
    BpsSourceSizeMismatch = 2,
    // A footer checksum (source, target or patch CRC-32) does not match: the patch was made
    // for another image or is damaged.
    BpsChecksumMismatch = 3,
};

// Largest target a patch may build: the size of guest memory, far above any cartridge.
inline constexpr uint64_t bps_max_target_size = 512ull * 1024 * 1024;

// Why a result refused the patch, for the user: "the patch is malformed" and so on; "" for BpsGood.
const char* bps_result_text(int result);

// Applies `patch` to `source`. On success `output` is replaced by the patched image;
// on any other result it is left untouched.
int apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::vector<uint8_t>& output);

} // namespace zirera::mods
