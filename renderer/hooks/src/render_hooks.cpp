// The three render-hook slots.
#include "hooks/render_hooks.hpp"

namespace Tessera {

namespace {
// The slots are plain pointers without a lock, so they must be filled before another thread reads
// them.
RenderHookInit hookInit = nullptr;
RenderHookDraw hookDraw = nullptr;
RenderHookDeinit hookDeinit = nullptr;
} // namespace

RenderHookInit GetRenderHookInit() { return hookInit; }
RenderHookDraw GetRenderHookDraw() { return hookDraw; }
RenderHookDeinit GetRenderHookDeinit() { return hookDeinit; }

// Replaces all three slots together; a null argument empties its slot.
void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit) {
    hookInit = init;
    hookDraw = draw;
    hookDeinit = deinit;
}

} // namespace Tessera
