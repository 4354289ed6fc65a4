// The 368-byte fog block (bytes 1 of the fog build and fog apply passes), as float4 rows.
layout(std140, binding = 1) uniform FogParams {
    vec4 colorDensity;          // fog colour, density
    vec4 startEnd;              // start, end, height, height falloff
    vec4 sunDirectionIntensity; // direction the sunlight travels, intensity
    vec4 sunColorScattering;    // sun colour, scattering
    vec4 ambient;               // ambient colour, intensity
    vec4 rangeSlices;           // near, far of the volume, slice count, history weight
    vec4 heightFogAnisotropy;   // height fog on, anisotropy, history usable, golden-ratio jitter
    vec4 jitterHalton;          // Halton bases 2, 3, 5, camera motion
    vec4 shadowSun;             // sun shadow index, count, shadowed, 1
    vec4 flashlightRow;         // flashlight-only, flashlight index + 1, listed, flashlight anisotropy
    vec4 ambientCube[3];
    vec4 bakedLighting;
    vec4 bakedVolume;
    mat4 previousViewProjection;
    mat4 previousView;
} u_fog;
