// The text-compiled path's libraries (lib_6_3): RasterVS and RasterPS exported for linking with
// the generated entry texts, which pass the render parameters of one description.
#define RASTER_EXPORT export
#include "raster.hlsli"
