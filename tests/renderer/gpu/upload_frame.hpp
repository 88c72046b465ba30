// One frame of a buffer uploader's work as every user records it: the barriers before the copies,
// the copies and the barriers after on the worker's list, then the uploader's wait and the list
// run and waited for.
#pragma once
#include "gpu/buffer_uploader.hpp"
#include "gpu/render_worker.hpp"

namespace tessera_test {

inline void recordUploadsAndRun(Tessera::BufferUploader& uploader, Tessera::RenderWorker& worker) {
    worker.commandList->begin();
    uploader.commandListBeforeBarriers(&worker);
    uploader.commandListCopyResources(&worker);
    uploader.commandListAfterBarriers(&worker);
    worker.commandList->end();
    uploader.wait();
    worker.execute();
    worker.wait();
}

} // namespace tessera_test
