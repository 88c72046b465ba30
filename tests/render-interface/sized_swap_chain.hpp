// A stand-in for a swap chain of a given size, for code that reads only the size of the chain it
// presents to: it has no textures and presents nothing.
#pragma once
#include <cstdint>

#include "kiln/render_interface.hpp"

namespace kiln::test {

class SizedSwapChain : public RenderSwapChain {
public:
    SizedSwapChain(uint32_t width, uint32_t height) : width(width), height(height) {}
    bool present(uint32_t, RenderCommandSemaphore**, uint32_t) override { return false; }
    void wait() override {}
    bool resize() override { return false; }
    bool needsResize() const override { return false; }
    void setVsyncEnabled(bool) override {}
    bool isVsyncEnabled() const override { return false; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    RenderTexture* getTexture(uint32_t) override { return nullptr; }
    uint32_t getTextureCount() const override { return 0; }
    bool acquireTexture(RenderCommandSemaphore*, uint32_t*) override { return false; }
    RenderWindow getWindow() const override { return {}; }
    bool isEmpty() const override { return false; }
    uint32_t getRefreshRate() const override { return 0; }

    uint32_t width, height;
};

} // namespace kiln::test
