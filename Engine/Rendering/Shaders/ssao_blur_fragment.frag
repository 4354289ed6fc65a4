#version 450
#include "ssao_blur_common.glsl"
