#version 450
// values[i] = values[i] * factor + bias, with the factor as a specialization constant.
layout(local_size_x = 64) in;
layout(constant_id = 0) const uint factor = 1;
layout(push_constant) uniform Constants { uint bias; uint count; } constants;
layout(set = 0, binding = 0, std430) buffer Values { uint values[]; };
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < constants.count) {
        values[i] = values[i] * factor + constants.bias;
    }
}
