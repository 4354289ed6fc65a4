// Shared by the water functions: the 384-byte water block as float4 rows and the ocean's lift of a point.
//   w[0] absorption, max depth     w[1] scattering, roughness
//   w[2] normal strength, reflection intensity, reflection rotation (degrees), module intensity
//   w[3] exposure scale, HDR, shadows      w[4] capture centre, box projection
//   w[5] box minimum    w[6] box maximum   w[7..22] impacts (x, z, time, strength)
//   w[23] ocean, wave scale, wave height, surface y
const float WATER_PI = 3.14159265358979;

// The ocean's displacement: three cascades (array slices) tiling every 51.2, 11.73 and 3.1885426 wave-scale
// units, each texel a shift (x, height, z) in metres. Fetched bilinearly with wrapping, whatever sampler the
// slot has.
const vec3 WATER_OCEAN_TILES = vec3(51.2, 11.73, 3.1885426);

vec3 waterOceanFetch(sampler2DArray field, vec2 uv, int slice)
{
    vec2 p = fract(uv) * 128.0 - 0.5;
    ivec2 i = ivec2(floor(p));
    vec2 f = p - vec2(i);
    vec3 a = texelFetch(field, ivec3(i & 127, slice), 0).xyz;
    vec3 b = texelFetch(field, ivec3((i + ivec2(1, 0)) & 127, slice), 0).xyz;
    vec3 c = texelFetch(field, ivec3((i + ivec2(0, 1)) & 127, slice), 0).xyz;
    vec3 d = texelFetch(field, ivec3((i + ivec2(1, 1)) & 127, slice), 0).xyz;
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

vec3 waterOceanOffset(sampler2DArray displacement, vec2 xz, float waveScale, float waveHeight)
{
    vec3 tiles = WATER_OCEAN_TILES * max(waveScale, 1e-3);
    return waterOceanFetch(displacement, xz / tiles.x, 0) + waterOceanFetch(displacement, xz / tiles.y, 1)
        + waterOceanFetch(displacement, xz / tiles.z, 2);
}
