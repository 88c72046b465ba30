// The translated-code kit: everything a translated game routine uses to reach guest memory,
// registers, its stack frame, the FPU and its callees.
#pragma once
#include "brelk/game/calls.hpp"
#include "brelk/game/frame.hpp"
#include "brelk/game/fpu.hpp"
#include "brelk/game/memory.hpp"
#include "brelk/game/registers.hpp"
