/* A host that loads the library at run time, as a player with optional plug-ins does: on
 * Windows LoadLibraryW finds playback-profile.dll (beside the program, or on the DLL search
 * path) and GetProcAddress looks up each function by its undecorated name; elsewhere dlopen and
 * dlsym do the same with the shared library. No import library, no link-time dependency: the
 * headers give only the function types. Prints what host_link_dll.c prints.
 *   x86_64-w64-mingw32-gcc -Iinclude host_load_dll.c -o host_load_dll.exe
 */
#include <qx_common.h>
#include <qxeq.h>
#include <qxtp.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*function)(void);

#ifdef _WIN32
#include <windows.h>
static void *open_library(void) { return LoadLibraryW(L"playback-profile.dll"); }
static function find(void *library, const char *name) {
    return (function)GetProcAddress((HMODULE)library, name);
}
#else
#include <dlfcn.h>
static void *open_library(void) { return dlopen("libplayback-profile.so.0", RTLD_NOW); }
static function find(void *library, const char *name) {
    function f;
    void *p = dlsym(library, name);
    memcpy(&f, &p, sizeof f); /* POSIX: dlsym's pointer holds the function */
    return f;
}
#endif

typedef const char *(*text_fn)(void);
typedef int32_t (*int_fn)(int32_t);
typedef int32_t (*name_fn)(const char *);
typedef double (*response_fn)(double);
typedef double (*peak_fn)(double *);
typedef int32_t (*process_fn)(float *, int32_t, int32_t);
typedef const char *(*profile_text_fn)(int32_t);

static void *g_library;

/* The named function, or exit with a message: a library without it is not one this host knows. */
static function need(const char *name) {
    function f = find(g_library, name);
    if (f == NULL) {
        fprintf(stderr, "playback-profile has no function %s\n", name);
        exit(1);
    }
    return f;
}

static uint64_t bits(double x) {
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

int main(void) {
    static const double hz[] = {100.0, 400.0, 1000.0, 3700.0, 9600.0};
    float block[2 * 480];
    uint64_t digest = 0xcbf29ce484222325u; /* FNV-1a over the processed samples */
    double peak_hz = 0.0, peak_db;
    uint32_t i, seed = 1;
    int32_t id;
    response_fn response_db;
    profile_text_fn file_type, ffmpeg_args, to_json;

    g_library = open_library();
    if (g_library == NULL) {
        fprintf(stderr, "cannot load playback-profile\n");
        return 1;
    }
    response_db = (response_fn)need("qxeq_response_db");
    file_type = (profile_text_fn)need("qxtp_profile_file_type");
    ffmpeg_args = (profile_text_fn)need("qxtp_profile_to_ffmpeg_args");
    to_json = (profile_text_fn)need("qxtp_profile_to_json");

    printf("playback-profile %s\n", ((text_fn)need("qx_version"))());
    if (((int_fn)need("qxeq_set_sample_rate"))(48000) != QX_OK ||
        ((name_fn)need("qxeq_set_preset"))("PS_rock") != QX_OK)
        return 1;
    for (i = 0; i < sizeof hz / sizeof hz[0]; ++i)
        printf("PS_rock at %.0f Hz: %.6f dB (%016" PRIx64 ")\n", hz[i], response_db(hz[i]),
               bits(response_db(hz[i])));
    peak_db = ((peak_fn)need("qxeq_peak_db"))(&peak_hz);
    printf("peak %.6f dB at %.3f Hz (%016" PRIx64 " %016" PRIx64 ")\n", peak_db, peak_hz,
           bits(peak_db), bits(peak_hz));

    for (i = 0; i < 2 * 480; ++i) { /* integer noise: no maths library shapes the input */
        seed = seed * 1664525u + 1013904223u;
        block[i] = (float)(seed >> 8) / 16777216.0f - 0.5f;
    }
    if (((process_fn)need("qxeq_process_f32"))(block, 480, 2) != QX_OK)
        return 2;
    for (i = 0; i < 2 * 480; ++i) {
        uint32_t u;
        memcpy(&u, &block[i], sizeof u);
        digest = (digest ^ u) * 0x100000001b3u;
    }
    printf("stereo block digest %016" PRIx64 "\n", digest);

    id = ((name_fn)need("qxtp_profile_from_json"))(
        "{\"ProfileName\":\"Phone\",\"FormatCreator\":\"mp4\","
        "\"AudioBitrate\":\"128000\",\"VideoWidth\":\"1280\"}");
    if (id < 0)
        return 3;
    printf("profile %s: %s\n", file_type(id), ffmpeg_args(id));
    printf("%s\n", to_json(id));
    ((int_fn)need("qxtp_profile_destroy"))(id);
    return 0;
}
