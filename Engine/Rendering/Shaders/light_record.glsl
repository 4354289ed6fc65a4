// The 176-byte light record the gathering writes, as the clustering and the main pass read it.
struct LightGPUData {
    vec4 viewPositionInvRange;
    vec4 viewDirectionType;
    vec4 colorIntensity;
    vec4 spotArea;
    vec4 volumetric;
    vec4 emitter;
    vec4 axisHalfLength;
    vec4 emitterPositionHalfWidth;
    vec4 shadowCookieFlags;
    vec4 boxMinFade;
    vec4 boxMaxEnabled;
};
