// Shared by the water functions: the 384-byte water block as float4 rows and the ocean's lift of a point.
//   w[0] absorption, max depth     w[1] scattering, roughness
//   w[2] normal strength, reflection intensity, reflection rotation (degrees), module intensity
//   w[3] exposure scale, HDR, shadows      w[4] capture centre, box projection
//   w[5] box minimum    w[6] box maximum   w[7..22] impacts (x, z, time, strength)
//   w[23] ocean, wave scale, wave height, surface y
const float WATER_PI = 3.14159265358979;

// The ocean's displacement texture tiles every 32 wave-scale units; its texels hold a lift for a 6-unit
// wave height.
vec3 waterOceanOffset(sampler2D displacement, vec2 xz, float waveScale, float waveHeight)
{
    vec3 d = textureLod(displacement, xz / max(waveScale * 32.0, 1.0), 0.0).xyz;
    return d * (waveHeight / 6.0);
}
