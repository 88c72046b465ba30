// The translated-code kit: everything a translated game routine uses to reach guest memory,
// registers, its stack frame, display-list commands, the FPU, its callees and the frontend's hooks.
#pragma once
#include "brelk/game/calls.hpp"
#include "brelk/game/display_list.hpp"
#include "brelk/game/frame.hpp"
#include "brelk/game/fpu.hpp"
#include "brelk/game/host_hooks.hpp"
#include "brelk/game/memory.hpp"
#include "brelk/game/records.hpp"
#include "brelk/game/registers.hpp"
