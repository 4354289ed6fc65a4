#version 450
// Scene fog: the scene colour (texture 0) blended towards the fog colour with distance (depth, texture 1)
// and height, plus the froxel scattering volume (texture 2) when the frame provides one.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D depthTexture;
layout(binding = 2) uniform sampler3D scatteringTexture;
layout(std140, binding = 0) uniform FogParams {
    mat4 inverseViewProjection;
    vec4 colorDensity;       // rgb colour, density
    vec4 heightFalloffStart; // height, falloff, start distance, volume weight
    vec4 cameraPositionFar;  // camera position, far plane
} u_fog;

void main()
{
    vec4 color = texture(colorTexture, v_uv);
    float depth = texture(depthTexture, v_uv).r;
    vec4 world = u_fog.inverseViewProjection * vec4(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0, depth, 1.0);
    world /= world.w;
    float distanceToCamera = max(length(world.xyz - u_fog.cameraPositionFar.xyz) - u_fog.heightFalloffStart.z, 0.0);
    float heightTerm = exp(-max(world.y - u_fog.heightFalloffStart.x, 0.0) * u_fog.heightFalloffStart.y);
    float fog = 1.0 - exp(-distanceToCamera * u_fog.colorDensity.w * heightTerm);
    float slice = clamp(length(world.xyz - u_fog.cameraPositionFar.xyz) / max(u_fog.cameraPositionFar.w, 1e-3), 0.0, 1.0);
    vec4 scattering = texture(scatteringTexture, vec3(v_uv, slice)) * u_fog.heightFalloffStart.w;
    vec3 fogged = mix(color.rgb, u_fog.colorDensity.rgb, clamp(fog, 0.0, 1.0));
    o_color = vec4(fogged * (1.0 - scattering.a) + scattering.rgb, color.a);
}
