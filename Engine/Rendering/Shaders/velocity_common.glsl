// Shared by the mesh velocity vertex functions: this and last frame's clip positions.
layout(location = 0) in vec3 a_position;

// Vertex buffer 1: this frame's (jittered-free) and last frame's view-projection.
layout(std140, binding = 1) uniform VelocityCamera {
    mat4 viewProjection;
    mat4 previousViewProjection;
} u_camera;
// Vertex buffer 2: this and last frame's model matrix.
layout(std140, binding = 2) uniform VelocityModel {
    mat4 model;
    mat4 previousModel;
} u_model;

layout(location = 0) out vec4 v_currentClip;
layout(location = 1) out vec4 v_previousClip;

void velocityEmit(vec4 position, vec4 previousPosition)
{
    v_currentClip = u_camera.viewProjection * (u_model.model * position);
    v_previousClip = u_camera.previousViewProjection * (u_model.previousModel * previousPosition);
    gl_Position = v_currentClip;
}
