#version 450
// Upsamples the volume radiance to the view and lays it over the background, displaced by the heat haze.
// The background is the snapshot of the region (origin given) or the view colour itself.
#pragma sv_sampler(radiance, 1)
#pragma sv_sampler(heat, 1)
layout(std140, binding = 0) uniform VolumeComposite {
    vec4 scaledSize;
    vec4 jitterPad;
    vec4 originFullSize;
} u_composite;
layout(binding = 0) uniform sampler2D background;
layout(binding = 1) uniform sampler2D radiance;
layout(binding = 2) uniform sampler2D heat;
layout(binding = 3) uniform sampler2D sceneDepth;
layout(location = 0) out vec4 outColor;

void main()
{
    vec2 full = u_composite.originFullSize.zw;
    vec2 uv = gl_FragCoord.xy / full;
    vec4 volume = texture(radiance, uv);
    vec2 offset = texture(heat, uv).rg;
    ivec2 backgroundSize = textureSize(background, 0);
    vec2 source = gl_FragCoord.xy + offset * full - u_composite.originFullSize.xy;
    ivec2 texel = clamp(ivec2(source), ivec2(0), backgroundSize - 1);
    vec4 scene = texelFetch(background, texel, 0);
    outColor = vec4(scene.rgb * (1.0 - volume.a) + volume.rgb, scene.a);
}
