/* A host of the runtime's flat interface in plain C: loads libSolvarinRuntime.so
 * by path and uses only its exported functions.
 *
 * runtime_host_probe <library> <metallib> <project> <requests.jsonl>
 *                    [--capture <camera uuid> <W>x<H> <out.png>]
 *                    [--bind <body id>:<entity uuid>]... [--snapshot <states.bin>]
 *                    [--after <requests.jsonl>] [--no-destroy]
 *
 * Creates a headless runtime, changes into the project folder, sends each
 * non-empty line of the requests file and prints each reply on its own line,
 * ticks 3 frames. With --bind it binds the bodies with the fixed step 1/60 s and
 * prints "bind <result>". With --capture it captures colour and depth (posed
 * from the 96-byte entity states of --snapshot when given) and writes the
 * colour plane as PNG, printing "timing render <ms> wait <ms> gpu <ms>" (with
 * " pose <ms>" for a posed capture). The lines of --after are sent next, their
 * replies printed. Prints "tick <frames>" and exits 0; any failure prints it to
 * standard error and exits 1. With --no-destroy it exits without
 * sv_runtime_destroy, as a host that simply ends does. The engine's own log lines go to standard error,
 * so standard output holds only the probe's lines. */
#include "SolvarinRuntime.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

typedef SVRuntime* (*CreateHeadless)(uint32_t, const char*);
typedef void (*Destroy)(SVRuntime*);
typedef const char* (*LastError)(SVRuntime*);
typedef int (*Tick)(SVRuntime*, float);
typedef const char* (*Request)(SVRuntime*, const char*);
typedef int (*CaptureCamera)(SVRuntime*, const char*, uint32_t, uint32_t, uint32_t, uint32_t, SVSpatialCameraView*);
typedef int (*LastCameraTiming)(SVRuntime*, SVRuntimeCameraTiming*);
typedef int (*BindBodies)(SVRuntime*, const SVRuntimeSpatialBodyBinding*, uint32_t, float);
typedef int (*CaptureSpatial)(SVRuntime*, const SVSpatialEntityView*, const char*, uint32_t, uint32_t, uint32_t,
    uint32_t, SVSpatialCameraView*);

#define PROBE_MAX_BINDINGS 256
/* Larger snapshot files are refused before they are read. */
#define PROBE_MAX_SNAPSHOT_BYTES (1u << 20)

static const char* const kProbeUsage = "usage: runtime_host_probe <library> <metallib> <project> <requests.jsonl> "
                                       "[--capture <camera uuid> <W>x<H> <out.png>] "
                                       "[--bind <body id>:<entity uuid>]... [--snapshot <states.bin>] "
                                       "[--after <requests.jsonl>] [--no-destroy]\n";

static int probeFail(const char* what, const char* detail)
{
    fprintf(stderr, "[RuntimeHostProbe] %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    return 1;
}

/* An absolute form of a path that may not exist yet, taken before the change of folder. */
static int probeAbsolute(const char* path, char* out, size_t size)
{
    if (path[0] == '/')
        return snprintf(out, size, "%s", path) < (int)size;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return 0;
    return snprintf(out, size, "%s/%s", cwd, path) < (int)size;
}

/* Sends each non-empty line of `file` and prints each reply on its own line. */
static void probeSendLines(FILE* file, FILE* results, SVRuntime* runtime, Request request)
{
    char* line = NULL;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, file)) >= 0) {
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            line[--length] = 0;
        if (length == 0)
            continue;
        fprintf(results, "%s\n", request(runtime, line));
        fflush(results);
    }
    free(line);
}

/* Reads a file of whole 96-byte entity states; null (with a message) on failure. */
static SVSpatialEntityState* probeReadSnapshot(const char* path, uint32_t* count)
{
    FILE* file = fopen(path, "rb");
    if (!file) {
        probeFail("cannot read snapshot", path);
        return NULL;
    }
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    SVSpatialEntityState* states = NULL;
    if (size <= 0 || size > (long)PROBE_MAX_SNAPSHOT_BYTES || size % (long)sizeof(SVSpatialEntityState) != 0
        || fseek(file, 0, SEEK_SET) != 0) {
        probeFail("snapshot must hold whole 96-byte entity states", path);
    } else if ((states = malloc((size_t)size)) && fread(states, 1, (size_t)size, file) == (size_t)size) {
        *count = (uint32_t)(size / (long)sizeof(SVSpatialEntityState));
    } else {
        probeFail("cannot read snapshot", path);
        free(states);
        states = NULL;
    }
    fclose(file);
    return states;
}

int main(int argc, char** argv)
{
    if (argc < 5) {
        fputs(kProbeUsage, stderr);
        return 2;
    }
    unsigned width = 0, height = 0;
    char png[PATH_MAX] = "";
    const char* camera = NULL;
    const char* snapshotPath = NULL;
    const char* afterPath = NULL;
    int keepRuntime = 0;
    static SVRuntimeSpatialBodyBinding bindings[PROBE_MAX_BINDINGS];
    uint32_t bindingCount = 0;
    for (int i = 5; i < argc; ++i) {
        if (strcmp(argv[i], "--capture") == 0 && i + 3 < argc) {
            char tail = 0;
            camera = argv[i + 1];
            if (sscanf(argv[i + 2], "%ux%u%c", &width, &height, &tail) != 2 || width == 0 || height == 0)
                return probeFail("size must be <W>x<H>", argv[i + 2]);
            if (!probeAbsolute(argv[i + 3], png, sizeof png))
                return probeFail("output path too long", argv[i + 3]);
            i += 3;
        } else if (strcmp(argv[i], "--bind") == 0 && i + 1 < argc) {
            unsigned body = 0;
            unsigned long long uuid = 0;
            int used = 0;
            if (bindingCount == PROBE_MAX_BINDINGS)
                return probeFail("too many --bind", argv[i + 1]);
            if (sscanf(argv[i + 1], "%u:%llx%n", &body, &uuid, &used) != 2 || argv[i + 1][used] != 0)
                return probeFail("--bind takes <body id>:<entity uuid>", argv[i + 1]);
            bindings[bindingCount].body_id = body;
            bindings[bindingCount].reserved = 0;
            bindings[bindingCount].entity_uuid = uuid;
            ++bindingCount;
            ++i;
        } else if (strcmp(argv[i], "--snapshot") == 0 && i + 1 < argc) {
            snapshotPath = argv[++i];
        } else if (strcmp(argv[i], "--after") == 0 && i + 1 < argc) {
            afterPath = argv[++i];
        } else if (strcmp(argv[i], "--no-destroy") == 0) {
            keepRuntime = 1;
        } else {
            fputs(kProbeUsage, stderr);
            return 2;
        }
    }
    if (snapshotPath && !camera) {
        fputs(kProbeUsage, stderr);
        return 2;
    }
    char metallib[PATH_MAX];
    if (!probeAbsolute(argv[2], metallib, sizeof metallib))
        return probeFail("metallib path too long", argv[2]);
    /* Every input file is read or opened before the change of folder. */
    uint32_t stateCount = 0;
    SVSpatialEntityState* states = NULL;
    if (snapshotPath && !(states = probeReadSnapshot(snapshotPath, &stateCount)))
        return 1;
    FILE* requests = fopen(argv[4], "rb");
    if (!requests)
        return probeFail("cannot read requests", argv[4]);
    FILE* after = NULL;
    if (afterPath && !(after = fopen(afterPath, "rb")))
        return probeFail("cannot read requests", afterPath);

    /* Standard output carries only the probe's lines; the engine logs to what was standard error. */
    fflush(stdout);
    const int resultsFd = dup(1);
    FILE* results = resultsFd >= 0 ? fdopen(resultsFd, "w") : NULL;
    if (!results || dup2(2, 1) < 0)
        return probeFail("cannot split the output streams", NULL);

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return probeFail("cannot load library", dlerror());
    CreateHeadless create = (CreateHeadless)dlsym(library, "sv_runtime_create_headless");
    Destroy destroy = (Destroy)dlsym(library, "sv_runtime_destroy");
    LastError lastError = (LastError)dlsym(library, "sv_runtime_last_error");
    Tick tick = (Tick)dlsym(library, "sv_runtime_tick");
    Request request = (Request)dlsym(library, "sv_runtime_request");
    CaptureCamera capture = (CaptureCamera)dlsym(library, "sv_runtime_capture_camera");
    LastCameraTiming lastTiming = (LastCameraTiming)dlsym(library, "sv_runtime_last_camera_timing");
    BindBodies bind = (BindBodies)dlsym(library, "sv_runtime_bind_spatial_bodies");
    CaptureSpatial captureSpatial = (CaptureSpatial)dlsym(library, "sv_runtime_capture_spatial_camera");
    if (!create || !destroy || !lastError || !tick || !request || !capture || !lastTiming || !bind || !captureSpatial)
        return probeFail("library lacks the runtime interface", argv[1]);

    SVRuntime* runtime = create(SV_RUNTIME_ABI_VERSION, metallib);
    if (!runtime)
        return probeFail("cannot create the runtime", lastError(NULL));
    int status = 0;
    unsigned frames = 0;
    if (chdir(argv[3]) != 0) {
        status = probeFail("cannot enter the project folder", argv[3]);
        goto done;
    }

    probeSendLines(requests, results, runtime, request);
    for (int i = 0; i < 3; ++i) {
        if (!tick(runtime, 1.0f / 60.0f)) {
            status = probeFail("frame failed", lastError(runtime));
            goto done;
        }
        ++frames;
    }
    if (bindingCount > 0) {
        const int bound = bind(runtime, bindings, bindingCount, 1.0f / 60.0f);
        fprintf(results, "bind %d\n", bound);
        if (!bound) {
            status = probeFail("bind failed", lastError(runtime));
            goto done;
        }
    }
    if (camera) {
        SVSpatialCameraView view;
        memset(&view, 0, sizeof view);
        view.size = sizeof view;
        view.version = 1;
        /* The snapshot's tick is the frames run so far, so the closing tick line reads the same either way. */
        SVSpatialEntityView snapshot;
        memset(&snapshot, 0, sizeof snapshot);
        snapshot.size = sizeof snapshot;
        snapshot.version = 1;
        snapshot.states = states;
        snapshot.count = stateCount;
        snapshot.stride = sizeof(SVSpatialEntityState);
        snapshot.tick = frames;
        const int captured = states ? captureSpatial(runtime, &snapshot, camera, 1, width, height, 3, &view)
                                    : capture(runtime, camera, 1, width, height, 3, &view);
        if (!captured) {
            status = probeFail("capture failed", lastError(runtime));
            goto done;
        }
        if (!stbi_write_png(png, (int)view.width, (int)view.height, 4, view.color, (int)view.row_bytes)) {
            status = probeFail("cannot write", png);
            goto done;
        }
        SVRuntimeCameraTiming timing;
        memset(&timing, 0, sizeof timing);
        timing.size = sizeof timing;
        timing.version = 1;
        if (lastTiming(runtime, &timing)) {
            fprintf(results, "timing render %.3f wait %.3f gpu %.3f", timing.render_ms, timing.wait_ms, timing.gpu_ms);
            if (states)
                fprintf(results, " pose %.3f", timing.pose_ms);
            fputc('\n', results);
        }
        frames = (unsigned)view.tick;
    }
    if (after)
        probeSendLines(after, results, runtime, request);
    fprintf(results, "tick %u\n", frames);

done:
    fflush(results);
    /* A host may end without destroying the runtime: the process's own exit tears down what it holds. */
    if (!keepRuntime)
        destroy(runtime);
    fclose(requests);
    if (after)
        fclose(after);
    free(states);
    return status;
}
