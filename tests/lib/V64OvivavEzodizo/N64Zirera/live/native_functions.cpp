// The guest test functions compiled for the host, the reference the recompiled code must match.
#include <cfenv>

#include "native_functions.hpp"

namespace native {
#include "fixtures/guest_functions.c"
}  // namespace native
