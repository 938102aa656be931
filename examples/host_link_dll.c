/* A host linked with the library's import library, as a Windows player built with MinGW
 * (libplayback-profile.dll.a) or MSVC (playback-profile.lib) is: the loader maps
 * playback-profile.dll when the program starts. The same source links libplayback-profile.so on
 * Linux and prints the same lines, bit patterns included (host_load_dll.c prints them too).
 *   x86_64-w64-mingw32-gcc -Iinclude host_link_dll.c lib/libplayback-profile.dll.a
 *   cl /Iinclude host_link_dll.c lib\playback-profile.lib
 */
#include <qx_common.h>
#include <qxeq.h>
#include <qxtp.h>

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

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

    printf("playback-profile %s\n", qx_version());
    if (qxeq_set_sample_rate(48000) != QX_OK || qxeq_set_preset("PS_rock") != QX_OK)
        return 1;
    for (i = 0; i < sizeof hz / sizeof hz[0]; ++i)
        printf("PS_rock at %.0f Hz: %.6f dB (%016" PRIx64 ")\n", hz[i], qxeq_response_db(hz[i]),
               bits(qxeq_response_db(hz[i])));
    peak_db = qxeq_peak_db(&peak_hz);
    printf("peak %.6f dB at %.3f Hz (%016" PRIx64 " %016" PRIx64 ")\n", peak_db, peak_hz,
           bits(peak_db), bits(peak_hz));

    for (i = 0; i < 2 * 480; ++i) { /* integer noise: no maths library shapes the input */
        seed = seed * 1664525u + 1013904223u;
        block[i] = (float)(seed >> 8) / 16777216.0f - 0.5f;
    }
    if (qxeq_process_f32(block, 480, 2) != QX_OK)
        return 2;
    for (i = 0; i < 2 * 480; ++i) {
        uint32_t u;
        memcpy(&u, &block[i], sizeof u);
        digest = (digest ^ u) * 0x100000001b3u;
    }
    printf("stereo block digest %016" PRIx64 "\n", digest);

    id = qxtp_profile_from_json("{\"ProfileName\":\"Phone\",\"FormatCreator\":\"mp4\","
                                "\"AudioBitrate\":\"128000\",\"VideoWidth\":\"1280\"}");
    if (id < 0)
        return 3;
    printf("profile %s: %s\n", qxtp_profile_file_type(id), qxtp_profile_to_ffmpeg_args(id));
    printf("%s\n", qxtp_profile_to_json(id));
    qxtp_profile_destroy(id);
    return 0;
}
