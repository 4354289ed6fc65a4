#version 450
// Stateless ambient dust: one point per vertex id, placed by hashing the id with the seed inside a box that
// wraps around the camera, drifting with time; lit by the baked probe grid (records 6, grid uniforms 7) where
// it reaches, a neutral ambient elsewhere, and the lights of its cluster.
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

layout(std140, binding = 1) uniform AmbientDustParams {
    vec4 volumeSeed;      // box size (xyz), seed
    vec4 sizeOpacity;     // min size, max size, opacity, intensity
    vec4 motionFade;      // drift speed, turbulence, near fade, far fade
    vec4 colorAmbient;    // colour (rgb), ambient visibility
    vec4 targetResponse;  // render width, height, light response, point size scale
} u_dust;

#include "light_record.glsl"
layout(std430, binding = 2) readonly buffer Lights {
    LightGPUData lights[];
} b_lights;
layout(std430, binding = 3) readonly buffer ClusterHeaders {
    uvec4 headers[];
} b_headers;
layout(std430, binding = 4) readonly buffer ClusterLightIndices {
    uint indices[];
} b_indices;
layout(std140, binding = 5) uniform ClusterParams {
    mat4 projection;
    mat4 inverseProjection;
    uint gridX;
    uint gridY;
    uint gridZ;
    uint lightCount;
    uint lightsPerCluster;
    float viewportWidth;
    float viewportHeight;
    float nearPlane;
    float farPlane;
} u_cluster;
#define SV_PROBE_RECORDS 6
#define SV_PROBE_UNIFORMS 7
#include "probe_grid.glsl"

layout(location = 0) out vec4 v_color;

vec3 hash3(uint n)
{
    uvec3 v = uvec3(n * 1664525u + 1013904223u, n * 22695477u + 1u, n * 1103515245u + 12345u);
    v ^= v >> 16u;
    v *= 0x45d9f3bu;
    v ^= v >> 16u;
    v *= 0x45d9f3bu;
    v ^= v >> 16u;
    return vec3(v & 0xffffu) / 65535.0;
}

vec3 clusterLight(vec3 viewPosition, vec2 ndc)
{
    if (u_cluster.gridX == 0u || u_cluster.gridY == 0u || u_cluster.gridZ == 0u)
        return vec3(0.0);
    float depth = -viewPosition.z;
    float n = max(u_cluster.nearPlane, 1e-4);
    float f = max(u_cluster.farPlane, n * 1.001);
    uint slice = uint(clamp(log(max(depth, n) / n) / log(f / n) * float(u_cluster.gridZ), 0.0, float(u_cluster.gridZ - 1u)));
    vec2 screen = clamp(vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5), vec2(0.0), vec2(0.9999));
    uint x = uint(screen.x * float(u_cluster.gridX));
    uint y = uint(screen.y * float(u_cluster.gridY));
    uvec4 header = b_headers.headers[(slice * u_cluster.gridY + y) * u_cluster.gridX + x];
    vec3 light = vec3(0.0);
    uint count = min(header.y, u_cluster.lightsPerCluster);
    for (uint i = 0u; i < count; ++i) {
        LightGPUData l = b_lights.lights[b_indices.indices[header.x + i]];
        float attenuation = 1.0;
        if (l.viewPositionInvRange.w > 0.0) {
            float d = length(l.viewPositionInvRange.xyz - viewPosition) * l.viewPositionInvRange.w;
            attenuation = clamp(1.0 - d, 0.0, 1.0);
            attenuation *= attenuation;
        }
        light += l.colorIntensity.rgb * l.colorIntensity.w * attenuation;
    }
    return light;
}

void main()
{
    uint id = uint(gl_VertexID);
    uint seed = uint(u_dust.volumeSeed.w);
    vec3 box = u_dust.volumeSeed.xyz;
    vec3 h = hash3(id * 747796405u + seed * 2891336453u);
    vec3 h2 = hash3(id * 2654435761u + seed + 17u);
    float time = u_frame.cameraPositionTime.w;
    vec3 camera = u_frame.cameraPositionTime.xyz;
    vec3 drift = vec3(0.31, -0.12, 0.23) * time * u_dust.motionFade.x;
    vec3 swirl = sin(vec3(time * 0.7, time * 0.53, time * 0.61) + h2 * 6.2831853) * u_dust.motionFade.y * 0.25;
    // Wrap each particle into the box centred on the camera, so the field follows the viewer.
    vec3 local = mod(h * box + drift + swirl - camera + 0.5 * box, box) - 0.5 * box;
    vec3 world = camera + local;

    vec4 viewPosition = u_frame.view * vec4(world, 1.0);
    vec4 clip = u_frame.viewProjection * vec4(world, 1.0);
    float distance = length(local);
    float nearFade = smoothstep(u_dust.motionFade.z * 0.5, u_dust.motionFade.z, distance);
    float farFade = 1.0 - smoothstep(u_dust.motionFade.w * 0.75, u_dust.motionFade.w, distance);
    vec3 edge = abs(local) / (0.5 * box);
    float boxFade = 1.0 - smoothstep(0.8, 1.0, max(edge.x, max(edge.y, edge.z)));
    float alpha = u_dust.sizeOpacity.z * nearFade * farFade * boxFade;

    vec4 baked = probeGridAmbient(world);
    vec3 ambient = mix(vec3(1.0), baked.rgb, baked.w);
    vec2 ndc = clip.w > 1e-5 ? clip.xy / clip.w : vec2(0.0);
    vec3 lit = ambient * u_dust.colorAmbient.w + clusterLight(viewPosition.xyz, ndc) * u_dust.targetResponse.z;
    vec3 color = u_dust.colorAmbient.rgb * lit * u_dust.sizeOpacity.w;

    float size = mix(u_dust.sizeOpacity.x, u_dust.sizeOpacity.y, h2.x);
    float pixels = clip.w > 1e-5 ? size * u_frame.projection[1][1] * 0.5 * u_dust.targetResponse.y / clip.w : 0.0;
    gl_PointSize = clamp(pixels * u_dust.targetResponse.w, 1.0, 64.0);
    if (clip.w <= 1e-5)
        alpha = 0.0;
    v_color = vec4(color * alpha, alpha);
    gl_Position = clip;
}
