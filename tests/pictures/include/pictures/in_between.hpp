// Whether an in-between frame of frame interpolation lies between its neighbours: every pixel of
// it has a colour that the two game frames around it show near that place, the nearness allowing
// for what moved between them.
#pragma once
#include <cstdint>
#include <string>

#include "pictures/picture.hpp"

namespace brelk::pictures {

struct Between {
    bool passed = false;
    uint32_t outside = 0;   // pixels whose colour neither neighbour shows nearby
    uint32_t x = 0, y = 0;  // the first of them
    std::string report() const;
};

// `reach` is how far (in pixels of the pictures) a pixel's colour may have come from: the largest
// distance anything moved between `previous` and `next`, plus one for the edges. The three
// pictures are of one size. With `blends` a colour between those of two pixels side by side
// that a neighbour shows nearby passes too: a filtered texture that moved by a fraction of a texel
// shows blends of its texels that neither neighbour shows whole.
Between lies_between(const Picture& previous, const Picture& in_between, const Picture& next, int32_t reach,
                     int32_t channel = 24, uint32_t allowed = 0, bool blends = false);

// The largest distance, in pixels, by which the two pictures' differing parts are apart: for each
// pixel that differs, how far its colour in `a` lies from where `b` shows it (searched up to
// `limit`). 0 for equal pictures.
int32_t largest_motion(const Picture& a, const Picture& b, int32_t limit, int32_t channel = 24);

} // namespace brelk::pictures
