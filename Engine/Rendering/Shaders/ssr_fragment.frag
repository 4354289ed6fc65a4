#version 450
// Screen-space reflection trace at half size: reflected colour in rgb, confidence in a. Inputs: scene
// colour (texture 0), depth (1), view normals (2).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_reflection;

layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D depthTexture;
layout(binding = 2) uniform sampler2D normalTexture;
layout(std140, binding = 0) uniform SSRParams {
    mat4 projection;
    mat4 inverseProjection;
    vec4 maxDistanceThicknessSteps; // max distance, thickness, steps, intensity
} u_params;

vec3 viewPosition(vec2 uv)
{
    vec4 p = u_params.inverseProjection
        * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, texture(depthTexture, uv).r, 1.0);
    return p.xyz / p.w;
}

void main()
{
    vec4 packedNormal = texture(normalTexture, v_uv);
    o_reflection = vec4(0.0);
    if (packedNormal.a < 0.5)
        return;
    vec3 position = viewPosition(v_uv);
    vec3 normal = normalize(packedNormal.xyz * 2.0 - 1.0);
    vec3 direction = reflect(normalize(position), normal);
    int steps = int(clamp(u_params.maxDistanceThicknessSteps.z, 1.0, 64.0));
    float stepLength = u_params.maxDistanceThicknessSteps.x / float(steps);
    for (int i = 1; i <= steps; ++i) {
        vec3 p = position + direction * stepLength * float(i);
        vec4 clip = u_params.projection * vec4(p, 1.0);
        vec2 uv = vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
        if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
            break;
        float sceneZ = viewPosition(uv).z;
        if (sceneZ > p.z && sceneZ - p.z < u_params.maxDistanceThicknessSteps.y) {
            vec2 edge = min(uv, 1.0 - uv);
            float fade = clamp(min(edge.x, edge.y) * 10.0, 0.0, 1.0) * (1.0 - float(i) / float(steps));
            o_reflection = vec4(texture(colorTexture, uv).rgb, fade * u_params.maxDistanceThicknessSteps.w);
            return;
        }
    }
}
