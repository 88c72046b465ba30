// Host builds of the guest test functions (fixtures/guest_functions.c).
#pragma once

#include <cstdint>

namespace native {
#include "fixtures/guest_functions.h"
}  // namespace native
