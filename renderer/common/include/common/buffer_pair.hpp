// The GPU side of one array that the buffer uploader moves into GPU memory; the workload keeps one
// per uploaded draw-data array.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "kiln/render_interface.hpp"

namespace Tessera {

// Owned by the caller and filled only by the uploader. Both buffers have the same size
// `allocatedSize` (a multiple of 256, at least 256) once made.
struct BufferPair {
    std::unique_ptr<kiln::RenderBuffer> uploadBuffer;   // upload heap, no flags
    std::unique_ptr<kiln::RenderBuffer> defaultBuffer;  // default heap, the upload's flags
    // Views of defaultBuffer, one per entry of the upload's formats; released before the buffers.
    std::vector<std::unique_ptr<kiln::RenderBufferFormattedView>> formattedViews;
    uint64_t allocatedSize = 0;
};

} // namespace Tessera
