/*
 * Compiles shader functions into linked GL programs and works out by introspection how Metal slots
 * map onto GL binding points. GLDevice::buildProgram is the centre: both pipeline constructors go
 * through it, and it looks in a cache of weak references before it compiles. After linking it
 * walks the uniform blocks, storage blocks and loose uniforms, gives each one a binding point or
 * unit, and records both a GLBinding for binding and an Argument for reflection. The helpers above
 * it classify GLSL types, clean up resource names and measure block layouts. The order within the
 * build matters, because the slots written in the GLSL must be read before they are overwritten
 * with the assigned units.
 */
#include "Rendering/GPU/GL/GLDevice.h"

#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"

#include <algorithm>
#include <map>

namespace Solvarin::GPU {

namespace {

// Maps a GLSL sampler type to the texture shape it reads. Float, integer and shadow variants give
// the same shape, since the reflection records the shape and not the component type. When the
// result is false, textureType is left as the caller set it.
bool isSamplerType(GLenum type, TextureType& textureType)
{
    switch (type) {
    case GL_SAMPLER_1D:
    case GL_INT_SAMPLER_1D:
    case GL_UNSIGNED_INT_SAMPLER_1D:
        textureType = TextureType::Type1D;
        return true;
    case GL_SAMPLER_1D_ARRAY:
        textureType = TextureType::Type1DArray;
        return true;
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW:
    case GL_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D:
        textureType = TextureType::Type2D;
        return true;
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
        textureType = TextureType::Type2DArray;
        return true;
    case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
        textureType = TextureType::Type2DMultisample;
        return true;
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_CUBE_SHADOW:
    case GL_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_CUBE:
        textureType = TextureType::TypeCube;
        return true;
    case GL_SAMPLER_CUBE_MAP_ARRAY:
    case GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW:
        textureType = TextureType::TypeCubeArray;
        return true;
    case GL_SAMPLER_3D:
    case GL_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
        textureType = TextureType::Type3D;
        return true;
    case GL_SAMPLER_BUFFER:
    case GL_INT_SAMPLER_BUFFER:
    case GL_UNSIGNED_INT_SAMPLER_BUFFER:
        textureType = TextureType::TypeTextureBuffer;
        return true;
    default:
        return false;
    }
}

// The counterpart of isSamplerType for storage images. It also sets layered for the shapes that
// have several slices or faces (2D array, 3D, cube), and buildProgram copies that flag into the
// GLBinding. The flag is reset first, so a false return leaves it false.
bool isImageType(GLenum type, TextureType& textureType, bool& layered)
{
    layered = false;
    switch (type) {
    case GL_IMAGE_1D:
    case GL_INT_IMAGE_1D:
    case GL_UNSIGNED_INT_IMAGE_1D:
        textureType = TextureType::Type1D;
        return true;
    case GL_IMAGE_2D:
    case GL_INT_IMAGE_2D:
    case GL_UNSIGNED_INT_IMAGE_2D:
        textureType = TextureType::Type2D;
        return true;
    case GL_IMAGE_2D_ARRAY:
    case GL_INT_IMAGE_2D_ARRAY:
    case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
        textureType = TextureType::Type2DArray;
        layered = true;
        return true;
    case GL_IMAGE_3D:
    case GL_INT_IMAGE_3D:
    case GL_UNSIGNED_INT_IMAGE_3D:
        textureType = TextureType::Type3D;
        layered = true;
        return true;
    case GL_IMAGE_CUBE:
        textureType = TextureType::TypeCube;
        layered = true;
        return true;
    default:
        return false;
    }
}

// Returns a resource's name without the trailing "[0]" that GL appends to arrays, so
// "shadowMaps[0]" becomes "shadowMaps". That lets buildProgram look the name up among the sampler
// pairs, and lets measureBlock treat a remaining bracket as real nesting.
std::string resourceName(GLuint program, GLenum iface, GLuint index)
{
    char name[256] = {};
    GLsizei length = 0;
    glGetProgramResourceName(program, iface, index, sizeof(name), &length, name);
    std::string s(name, static_cast<size_t>(length));
    // The size test runs first because compare with size() - 3 would start from a wrapped position
    // on a shorter name.
    if (s.size() > 3 && s.compare(s.size() - 3, 3, "[0]") == 0)
        s.resize(s.size() - 3);
    return s;
}

/// Shape of a basic type of a buffer block member.
struct BasicShape {
    uint32_t columns = 1; // 1 unless a matrix
    uint32_t rows = 1; // components of a vector or of a matrix column
    uint32_t componentBytes = 4;
};

// GL names matrices with the column count first, so GL_FLOAT_MAT4x3 gives 4 columns of 3 rows.
// Booleans take 4 bytes per component, as they do in buffer blocks.
BasicShape basicShape(GLenum type)
{
    switch (type) {
    case GL_FLOAT_VEC2:
    case GL_INT_VEC2:
    case GL_UNSIGNED_INT_VEC2:
    case GL_BOOL_VEC2:
        return {1, 2, 4};
    case GL_FLOAT_VEC3:
    case GL_INT_VEC3:
    case GL_UNSIGNED_INT_VEC3:
    case GL_BOOL_VEC3:
        return {1, 3, 4};
    case GL_FLOAT_VEC4:
    case GL_INT_VEC4:
    case GL_UNSIGNED_INT_VEC4:
    case GL_BOOL_VEC4:
        return {1, 4, 4};
    case GL_DOUBLE:
        return {1, 1, 8};
    case GL_DOUBLE_VEC2:
        return {1, 2, 8};
    case GL_DOUBLE_VEC3:
        return {1, 3, 8};
    case GL_DOUBLE_VEC4:
        return {1, 4, 8};
    case GL_FLOAT_MAT2:
        return {2, 2, 4};
    case GL_FLOAT_MAT2x3:
        return {2, 3, 4};
    case GL_FLOAT_MAT2x4:
        return {2, 4, 4};
    case GL_FLOAT_MAT3:
        return {3, 3, 4};
    case GL_FLOAT_MAT3x2:
        return {3, 2, 4};
    case GL_FLOAT_MAT3x4:
        return {3, 4, 4};
    case GL_FLOAT_MAT4:
        return {4, 4, 4};
    case GL_FLOAT_MAT4x2:
        return {4, 2, 4};
    case GL_FLOAT_MAT4x3:
        return {4, 3, 4};
    case GL_DOUBLE_MAT2:
        return {2, 2, 8};
    case GL_DOUBLE_MAT2x3:
        return {2, 3, 8};
    case GL_DOUBLE_MAT2x4:
        return {2, 4, 8};
    case GL_DOUBLE_MAT3:
        return {3, 3, 8};
    case GL_DOUBLE_MAT3x2:
        return {3, 2, 8};
    case GL_DOUBLE_MAT3x4:
        return {3, 4, 8};
    case GL_DOUBLE_MAT4:
        return {4, 4, 8};
    case GL_DOUBLE_MAT4x2:
        return {4, 2, 8};
    case GL_DOUBLE_MAT4x3:
        return {4, 3, 8};
    default:
        return {}; // scalars
    }
}

// Rounds up to a multiple of alignment: 20 with alignment 16 gives (20 + 15) / 16 * 16 = 32. An
// alignment of 0 returns the value unchanged instead of dividing by zero.
uint32_t roundUp(uint32_t value, uint32_t alignment)
{
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

/// The block sizes `Argument` reports.
struct BlockLayout {
    uint32_t dataSize = 0;
    uint32_t elementStride = 0;
};

/// Measures a block from its members. GL's own block size (`GL_BUFFER_DATA_SIZE`) is a minimum buffer size:
/// Mesa rounds it up to 16 bytes, and for a runtime-sized array it counts one element. Storage blocks are
/// taken to be std430 and uniform blocks std140 (where a member inside a struct aligns the block to 16).
BlockLayout measureBlock(GLuint program, GLenum iface, GLuint block, const std::string& blockName)
{
    const bool storage = iface == GL_SHADER_STORAGE_BLOCK;
    const GLenum memberIface = storage ? GL_BUFFER_VARIABLE : GL_UNIFORM;
    const GLenum countProp = GL_NUM_ACTIVE_VARIABLES;
    GLint count = 0;
    glGetProgramResourceiv(program, iface, block, 1, &countProp, 1, nullptr, &count);
    if (count <= 0)
        return {};
    std::vector<GLint> members(static_cast<size_t>(count));
    const GLenum listProp = GL_ACTIVE_VARIABLES;
    glGetProgramResourceiv(program, iface, block, 1, &listProp, count, nullptr, members.data());

    uint32_t end = 0, alignment = 1;
    bool runtimeSized = false;
    uint32_t runtimeStart = UINT32_MAX, runtimeStride = 0;
    for (GLint member : members) {
        // Offset, type, array size and stride, matrix stride, row-major; storage blocks add the top-level
        // array size and stride (queries that uniforms do not answer).
        const GLenum props[] = {GL_OFFSET, GL_TYPE, GL_ARRAY_SIZE, GL_ARRAY_STRIDE, GL_MATRIX_STRIDE,
            GL_IS_ROW_MAJOR, GL_TOP_LEVEL_ARRAY_SIZE, GL_TOP_LEVEL_ARRAY_STRIDE};
        // The preset values stand in for the properties that are not queried. A uniform asks for
        // the first 6, so its top-level array size stays 1 and its top-level stride stays 0.
        GLint v[8] = {0, 0, 1, 0, 0, 0, 1, 0};
        const GLsizei propCount = storage ? 8 : 6;
        glGetProgramResourceiv(program, memberIface, GLuint(member), propCount, props, propCount, nullptr, v);
        // GL reports -1 for properties that do not apply to a variable. Clamping before the cast
        // keeps that from turning into a huge unsigned number.
        const uint32_t offset = uint32_t(std::max(v[0], 0));
        const BasicShape shape = basicShape(GLenum(v[1]));
        const uint32_t arraySize = uint32_t(std::max(v[2], 0));
        const uint32_t arrayStride = uint32_t(std::max(v[3], 0));
        const uint32_t matrixStride = uint32_t(std::max(v[4], 0));
        const uint32_t topSize = uint32_t(std::max(v[6], 0));
        const uint32_t topStride = uint32_t(std::max(v[7], 0));

        uint32_t extent = 0, align = 0;
        if (shape.columns > 1) {
            // The matrix stride separates stored vectors, which are columns, or rows when the
            // matrix is row-major. A 4-column, 3-row float matrix with stride 16 takes 4 * 16 = 64
            // bytes by columns and 3 * 16 = 48 by rows.
            extent = (v[5] ? shape.rows : shape.columns) * matrixStride;
            align = matrixStride;
        } else {
            extent = shape.rows * shape.componentBytes;
            // A three-component vector aligns like a four-component one but occupies three
            // components: a float vec3 has extent 12 and alignment 16, so a following float can
            // sit at offset 12.
            align = (shape.rows == 1 ? 1 : shape.rows == 2 ? 2 : 4) * shape.componentBytes;
        }
        if (arrayStride > 0) {
            // An array of basic types spans whole strides; std140 strides also carry its 16-byte alignment.
            extent = std::max(arraySize, 1u) * arrayStride;
            // The expression isolates the lowest set bit of the stride, the largest power of two
            // that divides it: 48 gives 16 and 12 gives 4. The cap of 16 keeps a large stride such
            // as 64 from raising the block's alignment beyond that of a vec4.
            align = std::max(align, std::min(arrayStride & (~arrayStride + 1), 16u));
        }
        // A member inside a struct or an array of arrays; its top-level array is another member's (Mesa
        // reports a top-level array of basic types as its own array, with top-level size 1).
        const std::string name = resourceName(program, memberIface, GLuint(member));
        const std::string prefix = blockName + ".";
        // Members of a block with an instance name are reported as "Block.member". Skipping that
        // prefix keeps its dot from being read as a struct access.
        const size_t start = name.compare(0, prefix.size(), prefix) == 0 ? prefix.size() : 0;
        const bool inStruct = name.find('.', start) != std::string::npos;
        const bool nested = inStruct || name.find('[', start) != std::string::npos;
        // A size of 0 marks an array whose length comes from the bound buffer. Each field of its
        // element arrives as a separate member, so the smallest offset is the array's start. With
        // a uint at 0 and an array of two-vec4 structs from 16, the fields lie at 16 and 32 with
        // top-level stride 32, and the result is {16, 32}.
        if (storage && (topSize == 0 || arraySize == 0)) {
            runtimeSized = true;
            runtimeStart = std::min(runtimeStart, offset);
            runtimeStride = nested && topStride > 0 ? topStride : arrayStride;
            continue;
        }
        // The member's own extent covers one element of the outer array, so the remaining elements
        // are added. A vec4 at offset 16 in an array of 4 structs with stride 32 has extent 16 + 3
        // * 32 = 112 and ends at 128.
        if (storage && nested && topSize > 1)
            extent += (topSize - 1) * topStride;
        if (!storage && inStruct)
            align = std::max(align, 16u);
        // The maximum is kept rather than the last value, because the result must not depend on
        // the order in which GL lists the members.
        end = std::max(end, offset + extent);
        alignment = std::max(alignment, align);
    }
    // A runtime-sized array has to be the last member of its block, so its start is also the size
    // of the fixed part. No rounding is applied, since the elements begin exactly there.
    if (runtimeSized)
        return {runtimeStart, runtimeStride};
    // A uniform block with a vec4 and then a float ends at 20 and has alignment 16, so it reports
    // 32 bytes.
    return {roundUp(end, alignment), 0};
}

std::vector<ShaderStage> referencedStages(bool computeProgram, GLint vertex, GLint fragment)
{
    // Mesa leaves the referenced-by flags of storage blocks at 0 in some programs: a compute program has one
    // stage anyway, and a graphics resource that claims no stage is bound for both.
    if (computeProgram)
        return {ShaderStage::Compute};
    std::vector<ShaderStage> stages;
    if (vertex)
        stages.push_back(ShaderStage::Vertex);
    if (fragment)
        stages.push_back(ShaderStage::Fragment);
    if (stages.empty())
        stages = {ShaderStage::Vertex, ShaderStage::Fragment};
    return stages;
}

// Returns a reference into the program itself, so that buildProgram can append to the list of the
// right stage.
std::vector<Argument>& argumentsOf(GLProgram& program, ShaderStage stage)
{
    if (stage == ShaderStage::Vertex)
        return program.vertexArguments;
    if (stage == ShaderStage::Fragment)
        return program.fragmentArguments;
    return program.computeArguments;
}

} // namespace

// The program may be dropped on a thread without the GL context, so the deletion is posted to the
// device. The task captures the bare GL name because this object is gone by the time it runs. A
// program without a device or with name 0 has nothing to delete here.
GLProgram::~GLProgram()
{
    if (device && program) {
        const GLuint name = program;
        device->post([name] { glDeleteProgram(name); });
    }
}

// Returns a cached program for the same functions or builds a new one. On failure it returns null
// and, if error is given, fills it with the reason. The cache lock is released during the compile,
// so a slow build does not hold up other lookups.
std::shared_ptr<GLProgram> GLDevice::buildProgram(
    const std::vector<const Function*>& functions, std::string* error)
{
    std::string key;
    // The separator after each key keeps the joins distinct: "ab" with "c" must not produce the
    // same string as "a" with "bc".
    for (const Function* f : functions)
        key += f->cacheKey() + "\x1f";
    {
        std::lock_guard lock(m_programMutex);
        auto it = m_programs.find(key);
        // The cache holds weak references, so an entry may outlive its program. A failed lock()
        // counts as a miss, and the entry is replaced at the end of the build.
        if (it != m_programs.end())
            if (auto program = it->second.lock())
                return program;
    }
    std::shared_ptr<GLProgram> result;
    std::string message;
    // The lambda captures locals by reference, which requires the call to wait until it has
    // finished. Its return value says whether the work ran; success of the build itself is told by
    // result being set.
    const bool ran = compileSync([&] {
        GLuint program = glCreateProgram();
        std::vector<GLuint> shaders;
        bool ok = true;
        for (const Function* f : functions) {
            const GLenum stage = f->functionType() == FunctionType::Vertex ? GL_VERTEX_SHADER
                : f->functionType() == FunctionType::Fragment              ? GL_FRAGMENT_SHADER
                                                                           : GL_COMPUTE_SHADER;
            GLuint shader = glCreateShader(stage);
            const std::string source = f->specialisedSource();
            const char* text = source.c_str();
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            GLint compiled = 0;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
            if (!compiled) {
                char log[4096] = {};
                glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
                message = "Function '" + f->name() + "' failed to compile: " + log;
                // The loop carries on after a failed compile, so that each shader created ends up
                // in the list and is deleted in the common cleanup below.
                ok = false;
            }
            glAttachShader(program, shader);
            shaders.push_back(shader);
        }
        if (ok) {
            glLinkProgram(program);
            GLint linked = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
            if (!linked) {
                char log[4096] = {};
                glGetProgramInfoLog(program, sizeof(log), nullptr, log);
                message = std::string("Linking failed: ") + log;
                ok = false;
            }
        }
        // A linked program keeps its own executable, so the shader objects are no longer needed
        // whether or not the link succeeded. A shader that is still attached would live on until
        // its program is deleted, hence the detach.
        for (GLuint shader : shaders) {
            glDetachShader(program, shader);
            glDeleteShader(shader);
        }
        if (!ok) {
            glDeleteProgram(program);
            return;
        }
        auto p = std::make_shared<GLProgram>();
        p->program = program;
        const bool computeProgram
            = functions.size() == 1 && functions[0]->functionType() == FunctionType::Kernel;

        // Buffer blocks: the GLSL binding is the Metal slot; each block gets its own GL binding point.
        const GLenum blockInterfaces[] = {GL_UNIFORM_BLOCK, GL_SHADER_STORAGE_BLOCK};
        for (GLenum iface : blockInterfaces) {
            GLint count = 0;
            glGetProgramInterfaceiv(program, iface, GL_ACTIVE_RESOURCES, &count);
            for (GLint i = 0; i < count; ++i) {
                const GLenum props[]
                    = {GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE, GL_REFERENCED_BY_VERTEX_SHADER,
                        GL_REFERENCED_BY_FRAGMENT_SHADER, GL_REFERENCED_BY_COMPUTE_SHADER};
                GLint values[5] = {};
                // This query has to come before the rebinding below: values[0] still holds the
                // binding written in the GLSL, which is the Metal slot.
                glGetProgramResourceiv(program, iface, GLuint(i), 5, props, 5, nullptr, values);
                // The block's index serves as its binding point, so blocks of one program do not
                // collide. Uniform and storage blocks can both start at 0 because GL keeps
                // separate binding points for them.
                const GLuint binding = GLuint(i);
                if (iface == GL_UNIFORM_BLOCK) {
                    glUniformBlockBinding(program, GLuint(i), binding);
                    // Raises a shared high-water mark without a lock. A failed exchange reloads
                    // inUse, and the loop ends once the stored value is large enough, whoever
                    // stored it. A program with three uniform blocks leaves it at 3 or more.
                    uint32_t inUse = m_uniformBindingsInUse.load();
                    while (inUse < binding + 1
                        && !m_uniformBindingsInUse.compare_exchange_weak(inUse, binding + 1)) { }
                } else {
                    glShaderStorageBlockBinding(program, GLuint(i), binding);
                }
                const std::string name = resourceName(program, iface, GLuint(i));
                const BlockLayout layout = measureBlock(program, iface, GLuint(i), name);
                // A block used by both the vertex and the fragment stage yields two entries with
                // the same slot and GL binding point, one for each stage's argument list.
                for (ShaderStage stage : referencedStages(computeProgram, values[2], values[3])) {
                    GLBinding b;
                    b.kind = iface == GL_UNIFORM_BLOCK ? GLBinding::Kind::UniformBlock
                                                       : GLBinding::Kind::StorageBlock;
                    b.stage = stage;
                    b.slot = GLuint(values[0]);
                    b.glBinding = binding;
                    if (iface == GL_UNIFORM_BLOCK)
                        b.blockSize = uint32_t(std::max(values[1], 0));
                    p->bindings.push_back(b);
                    Argument arg;
                    arg.name = name;
                    arg.type = ArgumentType::Buffer;
                    arg.access
                        = iface == GL_UNIFORM_BLOCK ? ArgumentAccess::ReadOnly : ArgumentAccess::ReadWrite;
                    arg.index = b.slot;
                    arg.bufferDataSize = layout.dataSize;
                    arg.bufferElementStride = layout.elementStride;
                    argumentsOf(*p, stage).push_back(arg);
                }
                if (iface == GL_SHADER_STORAGE_BLOCK)
                    p->writesMemory = true;
            }
        }

        // Samplers and images: the GLSL binding is the Metal texture slot.
        std::map<std::string, uint32_t> pairs;
        // The pairs of all functions go into one map because uniforms of the same name are a
        // single uniform once linked. If two functions name different sampler slots for it, the
        // later function's slot is used.
        for (const Function* f : functions)
            for (auto& [name, slot] : f->samplerPairs())
                pairs[name] = slot;
        GLint uniforms = 0;
        glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniforms);
        GLuint nextUnit = 0, nextImage = 0;
        for (GLint i = 0; i < uniforms; ++i) {
            const GLenum props[]
                = {GL_TYPE, GL_LOCATION, GL_ARRAY_SIZE, GL_BLOCK_INDEX, GL_REFERENCED_BY_VERTEX_SHADER,
                    GL_REFERENCED_BY_FRAGMENT_SHADER, GL_REFERENCED_BY_COMPUTE_SHADER};
            GLint v[7] = {};
            glGetProgramResourceiv(program, GL_UNIFORM, GLuint(i), 7, props, 7, nullptr, v);
            // Members of uniform blocks carry a block index and were covered by the block pass. A
            // negative location means the uniform cannot be set through glProgramUniform, so it is
            // skipped too.
            if (v[3] != -1 || v[1] < 0)
                continue;
            const std::string name = resourceName(program, GL_UNIFORM, GLuint(i));
            if (name == "sv_ThreadsPerGrid") {
                p->threadsPerGridLocation = v[1];
                continue;
            }
            TextureType textureType = TextureType::Type2D;
            bool layered = false;
            const bool sampler = isSamplerType(GLenum(v[0]), textureType);
            const bool image = !sampler && isImageType(GLenum(v[0]), textureType, layered);
            if (!sampler && !image)
                continue;
            // A sampler or image uniform starts out with the value of its GLSL binding, so reading
            // it yields the Metal slot. It must be read before glProgramUniform1iv below replaces
            // it with the assigned units.
            GLint slot = 0;
            glGetUniformiv(program, v[1], &slot);
            const GLint arraySize = std::max(v[2], 1);
            std::vector<GLint> units(static_cast<size_t>(arraySize));
            for (GLint e = 0; e < arraySize; ++e) {
                // Samplers and images count separately, since texture units and image units are
                // different sets in GL. With slot 3, two elements and nextUnit at 5, the elements
                // map slot 3 to unit 5 and slot 4 to unit 6.
                units[size_t(e)] = GLint(sampler ? nextUnit++ : nextImage++);
                for (ShaderStage stage : referencedStages(computeProgram, v[4], v[5])) {
                    GLBinding b;
                    b.kind = sampler ? GLBinding::Kind::Sampler : GLBinding::Kind::Image;
                    b.stage = stage;
                    b.slot = GLuint(slot + e);
                    auto pair = pairs.find(name);
                    // Without a recorded pair the texture uses the sampler at its own slot. With a
                    // pair, all elements of a texture array share the one paired sampler slot.
                    b.samplerSlot = pair != pairs.end() ? pair->second : b.slot;
                    b.glBinding = GLuint(units[size_t(e)]);
                    b.layered = layered;
                    p->bindings.push_back(b);
                }
            }
            glProgramUniform1iv(program, v[1], arraySize, units.data());
            if (image)
                p->writesMemory = true;
            // Reflection lists an array once, with its length, whereas the binding table above has
            // one entry per element.
            for (ShaderStage stage : referencedStages(computeProgram, v[4], v[5])) {
                auto& args = argumentsOf(*p, stage);
                Argument arg;
                arg.name = name;
                arg.type = ArgumentType::Texture;
                arg.access = image ? ArgumentAccess::ReadWrite : ArgumentAccess::ReadOnly;
                arg.index = GLuint(slot);
                arg.textureType = textureType;
                arg.arrayLength = GLuint(arraySize);
                args.push_back(arg);
                if (sampler) {
                    auto pair = pairs.find(name);
                    const uint32_t samplerSlot = pair != pairs.end() ? pair->second : GLuint(slot);
                    // Several textures may be paired with one sampler. The sampler is listed once
                    // per stage, under the name of the first texture that uses it.
                    const bool known = std::any_of(args.begin(), args.end(), [&](const Argument& a) {
                        return a.type == ArgumentType::Sampler && a.index == samplerSlot;
                    });
                    if (!known) {
                        Argument s;
                        s.name = name + "Sampler";
                        s.type = ArgumentType::Sampler;
                        s.index = samplerSlot;
                        args.push_back(s);
                    }
                }
            }
        }
        // nextUnit has counted every array element, so a sampler array of 8 uses 8 of the 32
        // units.
        if (nextUnit > 32) {
            message = "Program samples " + std::to_string(nextUnit) + " textures; at most 32 are allowed";
            glDeleteProgram(program);
            // The program has just been deleted, so the name is cleared to keep the destructor
            // from deleting it again. result stays null, which makes buildProgram report the
            // message.
            p->program = 0;
            return;
        }
        // GL answers the work group size query only for a program that has a compute stage; for
        // others it raises an error.
        if (functions.size() == 1 && functions[0]->functionType() == FunctionType::Kernel) {
            GLint size[3] = {1, 1, 1};
            glGetProgramiv(program, GL_COMPUTE_WORK_GROUP_SIZE, size);
            p->localSize = {GLuint(size[0]), GLuint(size[1]), GLuint(size[2])};
        }
        // The GL thread uses the program next; make sure it is fully built first.
        glFinish();
        // Holding the device keeps it alive for the deletion that the destructor posts. It is set
        // after the last early return, when the program is certain to be handed out.
        p->device = shared_from_this();
        result = std::move(p);
    });
    if (!ran)
        message = "The device is shut down";
    if (!result) {
        if (error)
            *error = message;
        return nullptr;
    }
    std::lock_guard lock(m_programMutex);
    // Assignment rather than insertion, because an expired entry may already be stored under this
    // key.
    m_programs[key] = result;
    return result;
}

// Checks the descriptor before compiling, so a function of the wrong kind is reported in plain
// words and does not reach the GLSL compiler. The fragment function is optional; without it the
// program is linked from the vertex stage alone.
Ref<RenderPipelineState> GLDevice::newRenderPipelineState(
    const RenderPipelineDescriptor& desc, std::string* error)
{
    if (const std::string problem = renderPipelineProblem(*this, desc); !problem.empty()) {
        if (error)
            *error = problem;
        return nullptr;
    }
    std::vector<const Function*> functions {desc.vertexFunction.get()};
    if (desc.fragmentFunction)
        functions.push_back(desc.fragmentFunction.get());
    auto program = buildProgram(functions, error);
    if (!program)
        return nullptr;
    return Ref<RenderPipelineState>(new RenderPipelineState(shared_from_this(), desc, std::move(program)));
}

// The kernel check also matters to buildProgram, which recognises a compute program by a single
// function of kernel type.
Ref<ComputePipelineState> GLDevice::newComputePipelineState(const Ref<Function>& function, std::string* error)
{
    if (!function || function->functionType() != FunctionType::Kernel) {
        if (error)
            *error = "A compute pipeline needs a kernel function";
        return nullptr;
    }
    auto program = buildProgram({function.get()}, error);
    if (!program)
        return nullptr;
    return Ref<ComputePipelineState>(new ComputePipelineState(std::move(program), function->name()));
}

} // namespace Solvarin::GPU
