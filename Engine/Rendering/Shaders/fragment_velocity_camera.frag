#version 450
// Camera motion rebuilt from depth (texture 0): where each pixel's point was in the previous frame, in uv
// units (current minus previous), from the matrices without jitter in the 144-byte block at bytes 1.
#pragma sv_sampler(depthTexture, 0)
#include "post_frame.glsl"
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec2 o_velocity;

layout(binding = 0) uniform sampler2D depthTexture;
layout(std140, binding = 1) uniform CameraVelocityUniforms {
    mat4 previousViewProjection;
    mat4 viewProjection;
    vec4 inverseSize;
} u_velocity;

vec2 toUv(vec4 clip)
{
    return vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
}

void main()
{
    vec3 view = viewPositionAt(v_uv, texture(depthTexture, v_uv).r);
    vec4 world = u_frame.inverseView * vec4(view, 1.0);
    o_velocity = toUv(u_velocity.viewProjection * world) - toUv(u_velocity.previousViewProjection * world);
}
