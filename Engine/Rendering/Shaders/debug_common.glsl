// Overlay uniforms of the debug line and grid pipelines (the debug renderer's 128-byte uniform buffer,
// vertex and fragment buffer 1): the camera's view-projection, the camera position (w unused), the grid
// colour, and the grid cell size, fade start, fade end and half size.
layout(std140, binding = 1) uniform DebugUniforms {
    mat4 viewProjection;
    vec4 cameraPosition;
    vec4 gridColor;
    vec4 gridParams;
} u_debug;
