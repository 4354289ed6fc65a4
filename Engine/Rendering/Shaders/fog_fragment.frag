#version 450
// Fog application: the air between the camera and each surface first dims it and adds its light (the
// aerial-perspective table, texture 3; the sky already holds its own); then the scene colour (texture 0)
// fades towards the fog colour with the optical depth to each pixel (depth, texture 1) — height fog thins
// above its height — and gains the light the fog volume (texture 2) scattered towards the camera up to that
// depth. The sky takes the fog up to the volume's end.
// SV_FOG_HEIGHT 0 leaves out the height term for blocks without height fog.
#ifndef SV_FOG_HEIGHT
#define SV_FOG_HEIGHT 1
#endif
#pragma sv_sampler(colorTexture, 0)
#pragma sv_sampler(depthTexture, 0)
#pragma sv_sampler(fogVolume, 0)
#pragma sv_sampler(aerialPerspective, 0)
#include "post_frame.glsl"
#include "fog_params.glsl"
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D depthTexture;
layout(binding = 2) uniform sampler3D fogVolume;
layout(binding = 3) uniform sampler3D aerialPerspective;

// The atmosphere kernels' luminance per unit of sun light, in the scene's units (as the sky scales it).
const float kAirLuminanceScale = 6.0;

// The aerial-perspective table at `uv` for a surface `metres` away: in-scattered light in rgb, transmittance
// in a. Slice centres lie at 32 km x ((i + 0.5) / n)^2, so the slice coordinate is sqrt(km / 32); nearer than
// the first centre the first slice is scaled down with the distance.
vec4 airBetween(vec2 uv, float metres)
{
    float km = max(metres, 0.0) * 0.001;
    float n = float(max(textureSize(aerialPerspective, 0).z, 1));
    float firstCentre = 32.0 * (0.5 / n) * (0.5 / n);
    vec4 air = textureLod(aerialPerspective, vec3(uv, max(sqrt(km / 32.0), 0.5 / n)), 0.0);
    float share = clamp(km / firstCentre, 0.0, 1.0);
    return vec4(max(air.rgb, vec3(0.0)) * kAirLuminanceScale * share,
        mix(1.0, clamp(air.a, 0.0, 1.0), share));
}

// Mean of exp(-falloff * max(y - height, 0)) along a straight segment from y0 to y1.
float meanHeightTerm(float y0, float y1)
{
    float h = u_fog.startEnd.z, f = u_fog.startEnd.w;
    float a = max(y0 - h, 0.0), b = max(y1 - h, 0.0);
    if (abs(b - a) < 1e-3)
        return exp(-f * a);
    return (exp(-f * a) - exp(-f * b)) / (f * (b - a));
}

void main()
{
    // The pass covers the scene colour's size: plain fetches at its texel centres.
    ivec2 size = textureSize(colorTexture, 0);
    ivec2 pixel = clamp(ivec2(v_uv * vec2(size)), ivec2(0), size - 1);
    vec4 color = texelFetch(colorTexture, pixel, 0);
    float depth = texelFetch(depthTexture, pixel, 0).r;
    float nearDistance = u_fog.rangeSlices.x, farDistance = u_fog.rangeSlices.y;
    // The view point in homogeneous form: its distance is |xyz| / |w|, one division instead of three.
    vec4 p = u_frame.inverseProjection * vec4(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0, min(depth, 0.999999), 1.0);
    float distanceToPoint = depth >= 1.0 ? farDistance : length(p.xyz) / abs(p.w);

    if (depth < 1.0) {
        vec4 air = airBetween(v_uv, distanceToPoint);
        color.rgb = color.rgb * air.a + air.rgb;
    }

    float start = u_fog.startEnd.x;
    float travelled = max(distanceToPoint - start, 0.0);
    float heightTerm = 1.0;
#if SV_FOG_HEIGHT
    if (u_fog.heightFogAnisotropy.x > 0.5) {
        vec3 worldRay = normalize(mat3(u_frame.inverseView) * (p.xyz / p.w));
        vec3 camera = u_frame.cameraPositionTime.xyz;
        heightTerm = meanHeightTerm(camera.y + worldRay.y * min(start, distanceToPoint),
            camera.y + worldRay.y * distanceToPoint);
    }
#endif
    float transmittance = exp(-u_fog.colorDensity.w * travelled * heightTerm);

    float w = log(clamp(distanceToPoint, nearDistance, farDistance) / nearDistance) / log(farDistance / nearDistance);
    float slices = max(u_fog.rangeSlices.z, 1.0);
    // Slice z holds the sum up to its far edge.
    float coordinate = clamp(w - 0.5 / slices, 0.5 / slices, 1.0 - 0.5 / slices);
    // Nearer than the first slice's far edge, the first slice's sum scaled down; one fetch either way.
    bool first = w * slices < 1.0;
    vec3 scattered = textureLod(fogVolume, vec3(v_uv, first ? 0.5 / slices : coordinate), 0.0).rgb
        * (first ? w * slices : 1.0);
    vec3 fogged = color.rgb * transmittance + u_fog.colorDensity.rgb * (1.0 - transmittance) + max(scattered, vec3(0.0));
    o_color = vec4(fogged, color.a);
}
