// Shared by the volume ray integration and the self-shadow cache: sampling one sparse frame. A frame is a
// page table (one entry per 8^3 brick: 0 empty, else the atlas slot + 1, with an occupancy mask in bits
// 24..31 when the frame says so) over an atlas of 10^3 slots (each brick with a one-voxel border), so that
// linear filtering inside a slot needs no neighbour lookups.
const uint kVolumeBrick = 8u;
const float kVolumeSlot = 10.0;

// Density, flame, temperature at volume coordinate v (0..1 over the box); zero outside and in empty bricks.
vec3 volumeSample(sampler3D atlas, usampler3D pages, vec3 v, vec3 resolution, vec3 atlasBricks, bool masks)
{
    if (any(lessThan(v, vec3(0.0))) || any(greaterThan(v, vec3(1.0))))
        return vec3(0.0);
    vec3 g = clamp(v * resolution - 0.5, vec3(0.0), resolution - 1.0);
    ivec3 brick = ivec3(floor(g / float(kVolumeBrick)));
    uint entry = texelFetch(pages, brick, 0).r;
    if (entry == 0u)
        return vec3(0.0);
    uint slot = (masks ? (entry & 0xFFFFFFu) : entry) - 1u;
    uint ax = uint(atlasBricks.x), ay = uint(atlasBricks.y);
    vec3 slotOrigin = vec3(float(slot % ax), float((slot / ax) % ay), float(slot / (ax * ay))) * kVolumeSlot;
    vec3 local = g - vec3(brick) * float(kVolumeBrick);
    vec3 texel = slotOrigin + local + 1.5;
    return texture(atlas, texel / (atlasBricks * kVolumeSlot)).rgb;
}

// Entry and exit distances of a ray through the unit box (tNear > tFar when it misses).
vec2 volumeBoxHit(vec3 origin, vec3 direction)
{
    vec3 inv = 1.0 / direction;
    vec3 t0 = (vec3(0.0) - origin) * inv;
    vec3 t1 = (vec3(1.0) - origin) * inv;
    vec3 lo = min(t0, t1), hi = max(t0, t1);
    return vec2(max(max(lo.x, lo.y), lo.z), min(min(hi.x, hi.y), hi.z));
}
