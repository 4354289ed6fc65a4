#version 450
// Screen-space ambient occlusion at half size (RG8: occlusion, linear depth for the blur). Inputs: depth
// (texture 0), view normals (texture 1), the 4 x 4 rotation noise (texture 2, repeating).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec2 o_ao;

layout(binding = 0) uniform sampler2D depthTexture;
layout(binding = 1) uniform sampler2D normalTexture;
layout(binding = 2) uniform sampler2D noiseTexture;
layout(std140, binding = 0) uniform SSAOParams {
    mat4 projection;
    mat4 inverseProjection;
    vec4 radiusBiasIntensityFar; // radius, bias, intensity, far plane
    vec4 noiseScale;             // xy: target size / 4
} u_params;

vec3 viewPosition(vec2 uv)
{
    float depth = texture(depthTexture, uv).r;
    vec4 p = u_params.inverseProjection * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    return p.xyz / p.w;
}

const vec3 kKernel[8] = vec3[](vec3(0.10, 0.05, 0.10), vec3(-0.15, 0.12, 0.20), vec3(0.22, -0.18, 0.30),
    vec3(-0.30, -0.25, 0.25), vec3(0.45, 0.20, 0.35), vec3(-0.10, 0.55, 0.40), vec3(0.35, -0.60, 0.50),
    vec3(-0.70, -0.10, 0.60));

void main()
{
    vec3 position = viewPosition(v_uv);
    vec3 normal = normalize(texture(normalTexture, v_uv).xyz * 2.0 - 1.0);
    vec2 random = texture(noiseTexture, v_uv * u_params.noiseScale.xy).xy * 2.0 - 1.0;
    vec3 tangent = normalize(vec3(random, 0.0) - normal * dot(vec3(random, 0.0), normal) + vec3(1e-4));
    mat3 basis = mat3(tangent, cross(normal, tangent), normal);
    float radius = u_params.radiusBiasIntensityFar.x;
    float bias = u_params.radiusBiasIntensityFar.y;
    float occlusion = 0.0;
    for (int i = 0; i < 8; ++i) {
        vec3 samplePosition = position + basis * kKernel[i] * radius;
        vec4 clip = u_params.projection * vec4(samplePosition, 1.0);
        vec2 uv = vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
        float sceneZ = viewPosition(uv).z;
        float range = smoothstep(0.0, 1.0, radius / max(abs(position.z - sceneZ), 1e-4));
        occlusion += (sceneZ >= samplePosition.z + bias ? 1.0 : 0.0) * range;
    }
    float ao = clamp(1.0 - occlusion / 8.0 * u_params.radiusBiasIntensityFar.z, 0.0, 1.0);
    o_ao = vec2(ao, clamp(-position.z / max(u_params.radiusBiasIntensityFar.w, 1e-3), 0.0, 1.0));
}
