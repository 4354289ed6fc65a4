// The 480-byte frame block as the screen passes read it (fragment buffer 0).
layout(std140, binding = 0) uniform FrameUniforms {
    mat4 view;
    mat4 projection;
    mat4 projectionNoJitter;
    mat4 inverseProjectionNoJitter;
    mat4 viewProjection;
    mat4 inverseView;
    mat4 inverseProjection;
    vec4 cameraPositionTime;
    vec4 previousCameraPositionTime;
} u_frame;

// View-space position of a depth sample (0..1) at uv (row 0 at the top), through the jittered projection
// the depth was drawn with.
vec3 viewPositionAt(vec2 uv, float depth)
{
    vec4 p = u_frame.inverseProjection * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    return p.xyz / p.w;
}
