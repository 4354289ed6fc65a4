#version 450
// One triangle over the whole view on the far plane; uv (0, 0) is the top-left corner.
// What the sky's fragments share (the sun's direction, the viewer's height and horizon, the exposure) is
// worked out here once per corner and passed flat: a software rasteriser would compute it for every pixel.
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out vec4 v_toSunValid;
layout(location = 2) flat out vec4 v_sunFlatHeightBeta;
layout(location = 3) flat out vec2 v_horizonScale;

layout(std140, binding = 0) uniform EnvironmentUniforms {
    vec4 exposureIblSkyBlur;
    vec4 ambient;
    vec4 bounces;
    vec4 tintSaturation;
    vec4 contrastMipsVisibleHdr;
    vec4 modeDebugSourceSkyLighting;
    vec4 rotation0;
    vec4 rotation1;
    vec4 rotation2;
} u_environment;

layout(std140, binding = 1) uniform FrameUniforms {
    mat4 view;
    mat4 projection;
    mat4 projectionNoJitter;
    mat4 inverseProjectionNoJitter;
    mat4 viewProjection;
    mat4 inverseView;
    mat4 inverseProjection;
    vec4 cameraPositionTime;
    vec4 previousCameraPositionTime;
} u_frame;

layout(std140, binding = 2) uniform SunUniforms {
    vec4 directionIntensity;
    vec4 colorRadius;
} u_sun;

const float kSkyVertexPi = 3.14159265358979;
const float kSkyVertexGround = 6360.0;

void main()
{
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = corner;
    gl_Position = vec4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 1.0, 1.0);

    float height = max(u_frame.cameraPositionTime.y * 0.001 + 0.0015, 0.001);
    float r = kSkyVertexGround + height;
    vec3 toSun = u_sun.directionIntensity.xyz;
    toSun = length(toSun) > 1e-6 ? -normalize(toSun) : vec3(0.0, 1.0, 0.0);
    vec2 sunFlat = toSun.xz;
    bool sunFlatValid = dot(sunFlat, sunFlat) > 1e-10;
    v_toSunValid = vec4(toSun, sunFlatValid ? 1.0 : 0.0);
    vec2 sunFlatUnit = sunFlatValid ? normalize(sunFlat) : vec2(0.0);
    float horizonDistance = sqrt(max(r * r - kSkyVertexGround * kSkyVertexGround, 0.0));
    float beta = acos(clamp(horizonDistance / r, -1.0, 1.0));
    v_sunFlatHeightBeta = vec4(sunFlatUnit, r, beta);
    v_horizonScale = vec2(kSkyVertexPi - beta,
        max(u_environment.exposureIblSkyBlur.z, 0.0) * exp2(u_environment.exposureIblSkyBlur.x));
}
