// Shared by the depth prepass vertex functions. They compute the position exactly as the main-pass vertex
// functions do (same code, same inputs), so that the main pass can draw with an equal depth test. Function
// constants: 16 wind and 17 billboards (as in the main pass); 1, 3 and 18 change nothing on the vertex side.
#include "main_vertex_common.glsl"

// The view-space normal the prepass writes.
layout(location = 9) out vec3 v_viewNormal;

void prepassViewNormal()
{
    v_viewNormal = mat3(u_frame.view) * v_normal;
}
