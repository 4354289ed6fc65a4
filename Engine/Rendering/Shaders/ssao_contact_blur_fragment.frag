#version 450
#define SV_CONTACT_ONLY 1
#include "ssao_blur_common.glsl"
