#version 450
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_samplerless_texture_functions : require
// Reads texel (0,0) of chosen textures of a large, partly bound texture array.
layout(local_size_x = 4) in;
layout(set = 0, binding = 0, std430) buffer Indices { uint indices[4]; };
layout(set = 0, binding = 1, std430) buffer Results { vec4 results[4]; };
layout(set = 0, binding = 2) uniform texture2D textures[];
void main() {
    uint i = gl_LocalInvocationID.x;
    results[i] = texelFetch(textures[nonuniformEXT(indices[i])], ivec2(0, 0), 0);
}
