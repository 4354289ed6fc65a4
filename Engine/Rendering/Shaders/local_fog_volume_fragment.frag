#version 450
// Premultiplied fog colour of a local volume, thinning towards the box faces.
struct LocalFogVolume {
    mat4 model;
    vec4 colorDensity;
    vec4 falloff;
};

layout(location = 0) in vec3 v_local;
layout(location = 1) flat in uint v_volume;
layout(location = 0) out vec4 o_color;

layout(std430, binding = 1) readonly buffer LocalFogVolumes {
    LocalFogVolume volumes[];
} b_volumes;

void main()
{
    LocalFogVolume volume = b_volumes.volumes[v_volume];
    vec3 edge = 0.5 - abs(v_local);
    float inside = clamp(min(edge.x, min(edge.y, edge.z)) * 2.0 * max(volume.falloff.x, 1.0), 0.0, 1.0);
    float alpha = clamp(volume.colorDensity.a * inside, 0.0, 1.0);
    o_color = vec4(volume.colorDensity.rgb * alpha, alpha);
}
