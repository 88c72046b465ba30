// What one thread needs to record and run GPU work synchronously: a command queue of one type,
// one command list on it and a fence to wait for its completion.
#pragma once
#include <memory>
#include <string>

#include "kiln/render_interface.hpp"

namespace Tessera {

class RenderWorker {
public:
    kiln::RenderDevice* device = nullptr;  // not owned
    std::string name;
    std::unique_ptr<kiln::RenderCommandQueue> commandQueue;
    std::unique_ptr<kiln::RenderCommandList> commandList;
    std::unique_ptr<kiln::RenderCommandFence> commandFence;

    // Creates the queue, a list on it and a fence. One that cannot be made is reported on
    // standard error with the worker's name and leaves the worker invalid.
    RenderWorker(kiln::RenderDevice* device, const std::string& name, kiln::RenderCommandListType type);
    // Releases the fence, then the list, then the queue.
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // Whether the queue, the list and the fence all exist. The operations below do nothing on
    // an invalid worker.
    bool isValid() const;
    // Submits the command list, signalling the fence.
    void execute();
    // Blocks until the fence is signalled.
    void wait();
};

// Scoped one-off work: construction begins the worker's list, destruction ends it, executes it
// and waits for it.
class RenderWorkerExecution {
public:
    explicit RenderWorkerExecution(RenderWorker* worker);
    ~RenderWorkerExecution();
    RenderWorkerExecution(const RenderWorkerExecution&) = delete;
    RenderWorkerExecution& operator=(const RenderWorkerExecution&) = delete;

private:
    RenderWorker* worker;
};

} // namespace Tessera
