#version 450
// Colored triangles in clip space, moved by a push-constant offset.
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(push_constant) uniform Constants { vec2 offset; } constants;
layout(location = 0) out vec4 outColor;
void main() {
    gl_Position = vec4(inPosition + constants.offset, 0.0, 1.0);
    outColor = inColor;
}
