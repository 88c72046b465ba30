// The ImGui inspector made for the application's window and device.
#include "app/developer_inspector.hpp"

#include "common/user_configuration.hpp"

namespace Tessera {

// The setup's API uses the user configuration's numbering, which the inspector shares.
static_assert(Inspector::GraphicsAPID3D12 == int32_t(UserConfiguration::GraphicsAPI::D3D12));
static_assert(Inspector::GraphicsAPIVulkan == int32_t(UserConfiguration::GraphicsAPI::Vulkan));

DeveloperInspector::DeveloperInspector(const InspectorSetup& setup)
    : inspector(setup.device, setup.swapChain, int32_t(setup.graphicsAPI), setup.sdlWindow) {}

std::unique_ptr<InspectorInterface> makeDeveloperInspector(const InspectorSetup& setup) {
    return std::make_unique<DeveloperInspector>(setup);
}

} // namespace Tessera
