// The frontend's host hooks as translated code reaches them.
#include "brelk/game/host_hooks.hpp"

namespace {

brelk::HostHooks hooks;

} // namespace

namespace brelk {
void set_host_hooks(const HostHooks& new_hooks) { hooks = new_hooks; }
} // namespace brelk

namespace brelk::game {
const HostHooks& host_hooks() { return hooks; }
} // namespace brelk::game
