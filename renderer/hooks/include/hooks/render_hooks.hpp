// The render hooks: three process-wide slots that the host fills before it creates the renderer,
// so that it can set up, draw and tear down its own overlay inside the renderer's frames.
#pragma once

namespace kiln {
class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;
} // namespace kiln

namespace Tessera {

// Called once, after the application has created its render interface and device.
using RenderHookInit = void (*)(kiln::RenderInterface* renderInterface, kiln::RenderDevice* device);
// Called on every present, after the renderer's own drawing into the swap-chain framebuffer.
using RenderHookDraw = void (*)(kiln::RenderCommandList* commandList, kiln::RenderFramebuffer* framebuffer);
// Called once at teardown.
using RenderHookDeinit = void (*)();

// Each returns the content of its slot, null while the host has not set it.
RenderHookInit GetRenderHookInit();
RenderHookDraw GetRenderHookDraw();
RenderHookDeinit GetRenderHookDeinit();

// Written by the host's user interface once, before the renderer exists; the renderer only reads.
void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit);

} // namespace Tessera
