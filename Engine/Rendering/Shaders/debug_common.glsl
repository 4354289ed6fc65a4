// Overlay uniforms of the debug line and grid pipelines: the debug renderer's 128-byte uniform buffer at
// vertex and fragment buffer 1, laid out as the debug renderer writes it.
layout(std140, binding = 1) uniform DebugUniforms {
    mat4 viewProjection;
    vec4 gridColor;
    vec3 cameraPosition;
    float pad0;
    float gridSize;
    float gridDistanceNear;
    float gridDistanceFar;
    float gridCellSize;
    vec2 gridOrigin;
} u_debug;
