// Pictures compared with a tolerance that allows what renderers legitimately differ in (the
// pixels along an edge, filtering, a higher resolution, multisampled edges) but not a missing,
// moved or wrongly textured draw. The reference is at the native resolution; the picture under
// test is the same or an integer multiple of it, optionally wider (widescreen), with the native
// picture's area at a known place in it.
//
// A reference pixel is matched when a pixel of the picture under test within `radius` native
// pixels has its colour (every channel within `channel`), or, at a higher resolution (or with
// `blends`), a blend of it with a colour around it that keeps at least half of it (filtering
// spreads a thin feature over the pixels beside it); a pixel of the picture under test is
// matched when its colour lies inside the box of the reference colours within `radius` (widened
// by `channel`), which holds every blend of neighbouring colours; the colours of texels a draw
// left out for their alpha count among them, as filtering at a higher resolution blends them in.
// Wrong pixels are counted per draw of the oracle that wrote the reference pixel; a draw fails
// with `per_draw` wrong pixels, or with `per_draw_share` of its pixels when that is more (a large
// textured surface seen at a grazing angle samples its minified texels a little differently in
// any two renderers), and the pixels no draw wrote fail with `background` wrong pixels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/oracle.hpp"
#include "pictures/picture.hpp"

namespace brelk::pictures {

struct Tolerance {
    int32_t channel = 24;
    int32_t radius = 1;
    uint32_t per_draw = 4;
    double per_draw_share = 0.001;
    uint32_t background = 8;
    // Accept a blend that keeps half a reference pixel's colour at the native resolution too: for
    // a picture drawn at a higher resolution and scaled down (supersampling).
    bool blends = false;
    // A scene the oracle cannot judge pixel by pixel (its triangles' edges follow each renderer's
    // sub-pixel rules): with `draws` given, a triangle fails only with `triangle_share` of its
    // pixels wrong (a missing, moved or wrongly coloured one has nearly all wrong), and one whose
    // box is at most `sliver` pixels across or that shows fewer than `least_judged` pixels (a
    // part of a skater or of a net, which moves by fractions of a pixel from frame to frame) is
    // not judged. The rectangles of the HUD and text stay judged as above.
    double triangle_share = 0;
    int32_t sliver = 0;
    uint32_t least_judged = 0;

    // The tolerance of a match's frame: its scene as far as the oracle can judge it, the HUD's
    // rectangles and text as the front end's, with a share for the HUD's see-through panels, which
    // blend with the scene under them.
    static Tolerance of_a_scene();
};

// Where the native picture lies in the picture under test.
struct Placement {
    uint32_t scale = 1;
    uint32_t offset_x = 0;
    uint32_t offset_y = 0;
    // The placement of a reference in a picture under test: the largest whole scale at which it
    // fits, centred (the sides of a wider picture, the bars of a window of another shape).
    static Placement of(const Picture& reference, const Picture& test);
};

struct WrongDraw {
    int32_t draw = -1;        // index into the oracle's draws, -1 for pixels no draw wrote
    uint32_t pixels = 0;      // native pixels wrong
    uint32_t owned = 0;       // native pixels it owns in the reference
    uint32_t x = 0, y = 0;    // the first wrong pixel
    Rgba expected, found;
};

struct Comparison {
    bool passed = false;
    uint32_t wrong_pixels = 0;
    std::vector<WrongDraw> failures; // the draws (and the background) over their limit
    std::vector<WrongDraw> wrong;    // every draw with a wrong pixel
    Picture marked;                  // the reference with its wrong pixels in magenta
    // One line per failure, naming the draw from the oracle's list when given.
    std::string report(const OracleFrame* frame = nullptr) const;
};

// `owner` has one entry per reference pixel (as in `ColourImage::owner`) or is empty; `cut` is the
// reference's picture of left-out texels (as `ColourImage::cut`) or empty; `draws` are the
// oracle's draws that `owner` indexes, for the tolerance of a scene.
Comparison compare(const Picture& reference, const std::vector<int32_t>& owner, const Picture& cut, const Picture& test,
                   const Placement& placement, const Tolerance& tolerance = {}, const std::vector<Draw>* draws = nullptr);
// The oracle's picture of a colour image against a picture under test.
Comparison compare(const ColourImage& reference, const Picture& test, const Placement& placement, const Tolerance& tolerance = {});
// The same with the frame's draws, for a tolerance of a scene.
Comparison compare(const OracleFrame& frame, const ColourImage& reference, const Picture& test, const Placement& placement,
                   const Tolerance& tolerance);

// Whether a scene drawn to the native picture's left and right edges goes on beside its place in
// a wider picture under test: of the rows whose first or last pixel the native picture draws (not
// black), the share in which the picture under test draws the pixel just beyond that edge too. A
// scene widened to the window goes on there, a 4:3 picture centred in it leaves black bars.
struct Continued {
    uint32_t rows = 0;      // row edges the native picture draws
    uint32_t continued = 0; // of them, those the picture under test goes on beside
    double share() const { return rows == 0 ? 0.0 : double(continued) / double(rows); }
    // Empty for a widened scene: one drawn to the edges of a quarter of the native picture's
    // `height` rows or more (counting both edges of a row), going on beside 80% of them; else
    // what fails.
    std::string problem(uint32_t height) const;
};
Continued continued_beside(const Picture& reference, const Picture& test, const Placement& placement);

// A picture under test that shows a native picture of `width` x `height` scaled to fit, centred:
// itself when it is a whole multiple of that size; else (a window shrunk to fit the display
// scales by a fraction, which no whole placement follows) the picture at the whole scale below
// that fraction, each of its pixels taken at its centre.
Picture at_whole_scale(const Picture& test, uint32_t width, uint32_t height);

} // namespace brelk::pictures
