#version 450
// Stateless ambient dust: camera-facing quads (six vertices per instance) whose positions are hashed
// from the instance id and wrapped into a box around the camera, drifting with time.
layout(std140, binding = 1) uniform AmbientDustParams {
    mat4 viewProjection;
    vec4 cameraRight;
    vec4 cameraUp;
    vec4 cameraPositionTime;
    vec4 boxSizeParticleSize; // box half size, particle size, drift speed, opacity
} u_dust;

layout(location = 0) out vec2 v_corner;
layout(location = 1) out float v_opacity;

vec3 hash3(uint n)
{
    uvec3 v = uvec3(n * 1664525u + 1013904223u, n * 22695477u + 1u, n * 1103515245u + 12345u);
    v ^= v >> 16u;
    v *= 0x45d9f3bu;
    v ^= v >> 16u;
    return vec3(v & 0xffffu) / 65535.0;
}

void main()
{
    const vec2 kCorners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));
    vec2 corner = kCorners[gl_VertexID % 6];
    float halfBox = max(u_dust.boxSizeParticleSize.x, 1e-3);
    vec3 seed = hash3(uint(gl_InstanceID));
    vec3 drift = vec3(0.3, -0.1, 0.2) * u_dust.cameraPositionTime.w * u_dust.boxSizeParticleSize.z;
    vec3 camera = u_dust.cameraPositionTime.xyz;
    vec3 local = mod(seed * 2.0 * halfBox + drift - camera, 2.0 * halfBox) - halfBox;
    vec3 world = camera + local + (u_dust.cameraRight.xyz * corner.x + u_dust.cameraUp.xyz * corner.y)
        * u_dust.boxSizeParticleSize.y;
    v_corner = corner;
    v_opacity = u_dust.boxSizeParticleSize.w * (1.0 - smoothstep(0.6, 1.0, length(local) / halfBox));
    gl_Position = u_dust.viewProjection * vec4(world, 1.0);
}
