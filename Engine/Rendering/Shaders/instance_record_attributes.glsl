// One InstanceDataGPU record (144 bytes) per instance, read as per-instance attributes of vertex buffer 1 from
// the bound offset (locations 7-14): the world matrix's columns, the normal matrix's first three columns and
// the lightmap scale and offset. GL adds the base instance to the record index, as Metal's instance id does.
// A software rasteriser fetches a per-instance attribute once for all lanes, where a storage-buffer read
// indexed by the instance would be gathered lane by lane for every vertex.
layout(location = 7) in vec4 a_instanceModel0;
layout(location = 8) in vec4 a_instanceModel1;
layout(location = 9) in vec4 a_instanceModel2;
layout(location = 10) in vec4 a_instanceModel3;
layout(location = 11) in vec4 a_instanceNormal0;
layout(location = 12) in vec4 a_instanceNormal1;
layout(location = 13) in vec4 a_instanceNormal2;
layout(location = 14) in vec4 a_instanceLightmapScaleOffset;

mat4 instanceModel()
{
    return mat4(a_instanceModel0, a_instanceModel1, a_instanceModel2, a_instanceModel3);
}

// Only the upper 3 x 3 of the normal matrix is ever read.
mat4 instanceNormalMatrix()
{
    return mat4(a_instanceNormal0, a_instanceNormal1, a_instanceNormal2, vec4(0.0, 0.0, 0.0, 1.0));
}
