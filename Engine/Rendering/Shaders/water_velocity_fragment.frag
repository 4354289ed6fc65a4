#version 450
// Ocean surface motion (RG16Float, uv units): this frame's lifted point against last frame's, each through
// its own view-projection without jitter (bytes 1); displacement now (texture 0) and before (texture 1).
#ifndef SV_FC_40
#define SV_FC_40 0
#endif
#include "water_common.glsl"

layout(location = 2) in vec3 v_undisplaced;
layout(location = 0) out vec2 o_velocity;

layout(std140, binding = 0) uniform MotionWaterUniforms {
    vec4 w[24];
} u_water;
layout(std140, binding = 1) uniform OceanMotion {
    mat4 viewProjection;
    mat4 previousViewProjection;
} u_motion;
layout(binding = 0) uniform sampler2DArray t_currentDisplacement;
layout(binding = 1) uniform sampler2DArray t_previousDisplacement;

void main()
{
    vec4 ocean = u_water.w[23];
    vec3 current = v_undisplaced + waterOceanOffset(t_currentDisplacement, v_undisplaced.xz, ocean.y, ocean.z);
    vec3 previous = v_undisplaced + waterOceanOffset(t_previousDisplacement, v_undisplaced.xz, ocean.y, ocean.z);
    vec4 c = u_motion.viewProjection * vec4(current, 1.0);
    vec4 p = u_motion.previousViewProjection * vec4(previous, 1.0);
    vec2 cn = c.w > 1e-6 ? c.xy / c.w : vec2(0.0);
    vec2 pn = p.w > 1e-6 ? p.xy / p.w : cn;
    o_velocity = (cn - pn) * vec2(0.5, -0.5);
}
