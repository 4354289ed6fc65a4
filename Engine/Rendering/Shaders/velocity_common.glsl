// Shared by the mesh velocity vertex functions: this and last frame's clip positions, without jitter.
layout(location = 0) in vec3 a_position;

// Vertex bytes 1: the current model matrix and its normal matrix.
layout(std140, binding = 1) uniform ObjectTransform {
    mat4 model;
    mat4 normalMatrix;
} u_object;
// Vertex bytes 5: the previous model matrix and the current and previous view-projections.
layout(std140, binding = 5) uniform VelocityTransform {
    mat4 previousModel;
    mat4 viewProjection;
    mat4 previousViewProjection;
} u_motion;

layout(location = 0) out vec4 v_currentClip;
layout(location = 1) out vec4 v_previousClip;

// The rasterised position goes through the frame's jittered projection, so the overlay meets the prepass
// depth it tests against.
void velocityEmitWorld(vec4 world, vec4 previousWorld, mat4 jitteredViewProjection)
{
    v_currentClip = u_motion.viewProjection * world;
    v_previousClip = u_motion.previousViewProjection * previousWorld;
    gl_Position = jitteredViewProjection * world;
}

void velocityEmit(vec4 position, vec4 previousPosition, mat4 jitteredViewProjection)
{
    velocityEmitWorld(u_object.model * position, u_motion.previousModel * previousPosition, jitteredViewProjection);
}
