// Render workers and their scoped executions.
#include "gpu/render_worker.hpp"

#include <cstdio>

namespace Tessera {

// Bundles a command queue, one command list and a fence, so that work can be recorded, submitted
// and waited for. The constructor stops at the first failure, leaving the remaining members null;
// isValid() reports that, and the other operations then do nothing. RenderWorkerExecution ties
// this to a scope: it begins the list when constructed, and ends, submits and waits when
// destroyed.
RenderWorker::RenderWorker(kiln::RenderDevice* device, const std::string& name, kiln::RenderCommandListType type)
    : device(device), name(name) {
    commandQueue = device->createCommandQueue(type);
    if (commandQueue == nullptr) {
        std::fprintf(stderr, "Render worker \"%s\" could not create its command queue.\n", name.c_str());
        return;
    }
    commandList = commandQueue->createCommandList();
    if (commandList == nullptr) {
        std::fprintf(stderr, "Render worker \"%s\" could not create its command list.\n", name.c_str());
        return;
    }
    commandFence = device->createCommandFence();
    if (commandFence == nullptr) {
        std::fprintf(stderr, "Render worker \"%s\" could not create its command fence.\n", name.c_str());
    }
}

RenderWorker::~RenderWorker() {
    // Released in reverse order of creation, so the list goes before the queue that created it.
    commandFence.reset();
    commandList.reset();
    commandQueue.reset();
}

bool RenderWorker::isValid() const {
    return commandQueue != nullptr && commandList != nullptr && commandFence != nullptr;
}

void RenderWorker::execute() {
    if (!isValid()) return;
    const kiln::RenderCommandList* lists[] = {commandList.get()};
    // The fence handed over here is the one wait() blocks on, so wait() belongs after a matching
    // execute().
    commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
}

void RenderWorker::wait() {
    if (!isValid()) return;
    commandQueue->waitForCommandFence(commandFence.get());
}

RenderWorkerExecution::RenderWorkerExecution(RenderWorker* worker) : worker(worker) {
    if (worker->isValid()) worker->commandList->begin();
}

// Leaving the scope blocks the calling thread until the submitted work has finished.
RenderWorkerExecution::~RenderWorkerExecution() {
    if (!worker->isValid()) return;
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

} // namespace Tessera
