/* A host of the runtime's flat interface in plain C: loads libSolvarinRuntime.so
 * by path and uses only its exported functions.
 *
 * runtime_host_probe <library> <metallib> <project> <requests.jsonl>
 *                    [--capture <camera uuid> <W>x<H> <out.png>]
 *
 * Creates a headless runtime, changes into the project folder, sends each
 * non-empty line of the requests file and prints each reply on its own line,
 * ticks 3 frames, and with --capture captures colour and depth and writes the
 * colour plane as PNG, printing "timing render <ms> wait <ms> gpu <ms>". Prints
 * "tick <frames>" and exits 0; any failure prints it to standard error and
 * exits 1. The engine's own log lines go to standard error, so standard output
 * holds only the probe's lines. */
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

int main(int argc, char** argv)
{
    if (argc != 5 && !(argc == 9 && strcmp(argv[5], "--capture") == 0)) {
        fprintf(stderr, "usage: runtime_host_probe <library> <metallib> <project> <requests.jsonl> "
                        "[--capture <camera uuid> <W>x<H> <out.png>]\n");
        return 2;
    }
    unsigned width = 0, height = 0;
    char png[PATH_MAX] = "";
    if (argc == 9) {
        char tail = 0;
        if (sscanf(argv[7], "%ux%u%c", &width, &height, &tail) != 2 || width == 0 || height == 0)
            return probeFail("size must be <W>x<H>", argv[7]);
        if (!probeAbsolute(argv[8], png, sizeof png))
            return probeFail("output path too long", argv[8]);
    }
    char metallib[PATH_MAX];
    if (!probeAbsolute(argv[2], metallib, sizeof metallib))
        return probeFail("metallib path too long", argv[2]);
    FILE* requests = fopen(argv[4], "rb");
    if (!requests)
        return probeFail("cannot read requests", argv[4]);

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
    if (!create || !destroy || !lastError || !tick || !request || !capture || !lastTiming)
        return probeFail("library lacks the runtime interface", argv[1]);

    SVRuntime* runtime = create(SV_RUNTIME_ABI_VERSION, metallib);
    if (!runtime)
        return probeFail("cannot create the runtime", lastError(NULL));
    int status = 0;
    if (chdir(argv[3]) != 0) {
        status = probeFail("cannot enter the project folder", argv[3]);
        goto done;
    }

    char* line = NULL;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, requests)) >= 0) {
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            line[--length] = 0;
        if (length == 0)
            continue;
        fprintf(results, "%s\n", request(runtime, line));
        fflush(results);
    }
    free(line);

    unsigned frames = 0;
    for (int i = 0; i < 3; ++i) {
        if (!tick(runtime, 1.0f / 60.0f)) {
            status = probeFail("frame failed", lastError(runtime));
            goto done;
        }
        ++frames;
    }
    if (argc == 9) {
        SVSpatialCameraView view;
        memset(&view, 0, sizeof view);
        view.size = sizeof view;
        view.version = 1;
        if (!capture(runtime, argv[6], 1, width, height, 3, &view)) {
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
        if (lastTiming(runtime, &timing))
            fprintf(results, "timing render %.3f wait %.3f gpu %.3f\n", timing.render_ms, timing.wait_ms, timing.gpu_ms);
        frames = (unsigned)view.tick;
    }
    fprintf(results, "tick %u\n", frames);

done:
    fflush(results);
    destroy(runtime);
    fclose(requests);
    return status;
}
