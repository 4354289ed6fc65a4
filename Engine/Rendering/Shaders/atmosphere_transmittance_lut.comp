#version 450
// Transmittance from any height and zenith angle to the top of the atmosphere.
layout(local_size_x = 8, local_size_y = 8) in;
#include "atmosphere_common.glsl"

layout(binding = 0, rgba16f) uniform writeonly image2D o_transmittance;

void main()
{
    ivec2 size = imageSize(o_transmittance);
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= size.x || id.y >= size.y)
        return;
    vec2 uv = (vec2(id) + 0.5) / vec2(size);
    float r, mu;
    atmosphereTransmittanceParams(uv, atmosphereBottom(), atmosphereTop(), r, mu);
    float distance = atmosphereDistanceToTop(r, mu, atmosphereTop());
    const int steps = 40;
    float dt = distance / float(steps);
    vec3 depth = vec3(0.0);
    for (int i = 0; i < steps; ++i) {
        float t = (float(i) + 0.5) * dt;
        float h = sqrt(r * r + t * t + 2.0 * r * mu * t) - atmosphereBottom();
        depth += atmosphereMedium(h).extinction * dt;
    }
    imageStore(o_transmittance, id, vec4(exp(-depth), 1.0));
}
