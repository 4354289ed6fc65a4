// The frame uniform block (buffer 2 of the atmosphere kernels) and the sun block (buffer 1).
layout(std140, binding = 2) uniform FrameUniforms {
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

layout(std140, binding = 1) uniform SunUniforms {
    vec4 directionIntensity;
    vec4 colorRadius;
} u_sun;

// Unit vector towards the sun.
vec3 atmosphereToSun()
{
    vec3 d = u_sun.directionIntensity.xyz;
    float l = length(d);
    return l > 1e-6 ? -d / l : vec3(0.0, 1.0, 0.0);
}

// The sun's light on the sky: its colour, faded with its intensity as it sets.
vec3 atmosphereSunIlluminance()
{
    return max(u_sun.colorRadius.rgb, vec3(0.0)) * clamp(u_sun.directionIntensity.w, 0.0, 1.0);
}

float atmosphereViewerRadius()
{
    float height = max(u_frame.cameraPositionTime.y * 0.001 + u_atmosphere.radii.z, 0.001);
    return u_atmosphere.radii.x + height;
}
