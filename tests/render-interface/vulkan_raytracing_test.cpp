// placeholder
#include "vulkan_test_device.hpp"
