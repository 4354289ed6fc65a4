#version 450
// Camera-only motion reconstructed from depth (fragment texture 0) for pixels without object velocity.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec2 o_velocity;

layout(binding = 0) uniform sampler2D depthTexture;
layout(std140, binding = 0) uniform CameraVelocityParams {
    mat4 inverseViewProjection;
    mat4 previousViewProjection;
} u_params;

void main()
{
    float depth = texture(depthTexture, v_uv).r;
    vec4 ndc = vec4(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0, depth, 1.0);
    vec4 world = u_params.inverseViewProjection * ndc;
    world /= world.w;
    vec4 previous = u_params.previousViewProjection * world;
    vec2 previousUv = vec2(previous.x / previous.w * 0.5 + 0.5, 0.5 - previous.y / previous.w * 0.5);
    o_velocity = v_uv - previousUv;
}
