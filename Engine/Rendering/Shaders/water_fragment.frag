#version 450
// Water optical composite: absorption-tinted colour with a view-dependent reflection term.
#ifndef SV_FC_40
#define SV_FC_40 0
#endif

layout(location = 0) in vec3 v_world;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 o_color;

layout(std140, binding = 0) uniform WaterOptics {
    vec4 shallowColor;
    vec4 deepColor;
    vec4 skyColor;
    vec4 cameraPosition;
} u_optics;

void main()
{
    vec3 normal = normalize(cross(dFdx(v_world), dFdy(v_world)));
    if (normal.y < 0.0)
        normal = -normal;
    vec3 toCamera = normalize(u_optics.cameraPosition.xyz - v_world);
    float fresnel = 0.02 + 0.98 * pow(1.0 - clamp(dot(normal, toCamera), 0.0, 1.0), 5.0);
    vec3 body = mix(u_optics.shallowColor.rgb, u_optics.deepColor.rgb, SV_FC_40 != 0 ? 0.7 : 0.4) * v_color.rgb;
    o_color = vec4(mix(body, u_optics.skyColor.rgb, fresnel), v_color.a);
}
