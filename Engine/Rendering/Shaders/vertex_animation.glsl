// Vertex animation shared by every pass that places a mesh vertex: the main pass, the depth prepass, the
// shadow casters and the velocity overlay call these same functions, so depth, shadows and motion line up
// with the drawn surface. Inputs come as plain values; each pass reads them from its own blocks.

vec3 animSafeNormalize(vec3 v, vec3 fallback)
{
    float l = length(v);
    return l > 1e-8 ? v / l : fallback;
}

// Sways a world position along the wind direction, more the higher above the pivot. `wind` holds strength,
// speed, scale and gust.
vec3 animWindSway(vec3 world, vec3 local, vec4 wind, vec3 direction, float time)
{
    vec3 along = animSafeNormalize(direction, vec3(1.0, 0.0, 0.0));
    float phase = time * wind.y + dot(world, vec3(1.0, 0.0, 1.0)) * wind.z;
    float sway = sin(phase) + wind.w * sin(phase * 2.7 + 1.3) * 0.5;
    float height = max(local.y, 0.0);
    return world + along * (sway * wind.x * height * 0.1);
}

// One vertex of the renderer's 1 x 1 billboard quad (x across and z down its face) stood upright at an
// instance's bounds centre, as wide and as tall as the bounds under the instance's scale, turned about the
// vertical towards `eye`. `fallbackBack` is the facing used when the eye is straight above or below.
struct AnimBillboardVertex {
    vec3 world;
    vec3 facing;
    vec3 right;
};

AnimBillboardVertex animBillboard(mat4 model, vec3 boundsCentre, vec3 boundsSize, vec3 quadPosition, vec3 eye,
    vec3 fallbackBack)
{
    vec3 centre = (model * vec4(boundsCentre, 1.0)).xyz;
    vec3 scale = vec3(length(model[0].xyz), length(model[1].xyz), length(model[2].xyz));
    vec3 size = abs(boundsSize) * scale;
    vec3 toEye = eye - centre;
    toEye.y = 0.0;
    AnimBillboardVertex v;
    v.facing = animSafeNormalize(
        toEye, animSafeNormalize(vec3(fallbackBack.x, 0.0, fallbackBack.z), vec3(0.0, 0.0, 1.0)));
    vec3 up = vec3(0.0, 1.0, 0.0);
    v.right = cross(up, v.facing);
    v.world = centre + v.right * (quadPosition.x * max(size.x, size.z)) - up * (quadPosition.z * size.y);
    return v;
}
