/* Runs a cartridge headless in mGBA's library for a number of frames and prints the frames per
 * second, the reference figure of the speed comparison script. Only the library's public core
 * interface is used. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <mgba/core/core.h>
#include <mgba/core/config.h>

static double now_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: mgba_runner <cartridge.gba> <frames>\n");
        return 2;
    }
    const long frames = strtol(argv[2], NULL, 10);
    struct mCore* core = mCoreFind(argv[1]);
    if (!core || !core->init(core)) {
        fprintf(stderr, "mgba_runner: no core for %s\n", argv[1]);
        return 1;
    }
    mCoreInitConfig(core, NULL);
    unsigned width = 0, height = 0;
    core->desiredVideoDimensions(core, &width, &height);
    /* Four bytes a pixel covers every colour depth the library may be built with. */
    void* buffer = calloc((size_t)width * height, 4);
    core->setVideoBuffer(core, buffer, width);
    if (!mCoreLoadFile(core, argv[1])) {
        fprintf(stderr, "mgba_runner: cannot load %s\n", argv[1]);
        return 1;
    }
    core->reset(core);
    const double start = now_seconds();
    for (long i = 0; i < frames; ++i) core->runFrame(core);
    const double seconds = now_seconds() - start;
    printf("mgba frames=%ld seconds=%.6f fps=%.3f\n", frames, seconds, seconds > 0 ? (double)frames / seconds : 0.0);
    core->deinit(core);
    free(buffer);
    return 0;
}
