// Live changes: settings that one control thread posts while another thread processes, handed
// over whole through each instance's mailbox, and the cross-fade that carries the sound from the
// old settings to the new ones. qxeq_eq_post is the one call that may overlap processing on the
// same instance; everything else here runs on the processing thread, where nothing allocates,
// locks or makes a system call. Other calls on one instance must not overlap.
#include "qxeq.h"

#include "equaliser.h"
#include "kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace qxeq;

namespace {

float linear_gain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// MARK: applying a post

// The settings in force go on running beside the new ones: old_bq forks the stream here, with
// coefficients that are current, as the old settings' next block would have made them.
void start_fade(qxeq_eq &eq) {
    if (eq.dirty)
        rebuild_filters(eq);
    fade_state &f = eq.fade;
    f.old_bypass = eq.bypass;
    f.old_gain = eq.preamp_gain;
    if (!eq.bypass)
        std::memcpy(f.old_bq, eq.bq, sizeof f.old_bq);
    f.length = eq.fade_frames;
    f.done = 0;
    prepare_fade_weights(scratch_of(eq), f.length); // done already unless eq is a copy
}

// The direct calls a host would make for these settings: the preset when it changes (clearing
// the filter state), then under PS_custom each gain that differs, in band order (keeping it).
void apply(qxeq_eq &eq, const posted_settings &p) {
    const qxeq_settings &s = p.s;
    const bool new_preset = s.preset != eq.preset;
    bool new_gains = false;
    if (s.preset == k_preset_custom)
        for (int32_t band = 0; band < k_bands; ++band)
            new_gains = new_gains || s.gain_db[band] != eq.gain[band];
    if (!new_preset && !new_gains && s.preamp_db == eq.preamp_db)
        return; // nothing to hear, nothing to fade
    if (eq.fade_frames > 0)
        start_fade(eq);
    if (new_preset)
        select_preset(eq, s.preset);
    if (s.preset == k_preset_custom)
        for (int32_t band = 0; band < k_bands; ++band)
            if (s.gain_db[band] != eq.gain[band])
                store_gain(eq, band, s.gain_db[band]);
    eq.preamp_db = s.preamp_db;
    eq.preamp_gain = p.preamp_gain;
}

// MARK: the fade

// The Taylor coefficients of sin x for x, x^3, ..., x^13: below x = pi / 2 the terms left out
// add less than 7e-10.
constexpr float k_sin_terms[] = {1.0f,
                                 -1.0f / 6.0f,
                                 1.0f / 120.0f,
                                 -1.0f / 5040.0f,
                                 1.0f / 362880.0f,
                                 -1.0f / 39916800.0f,
                                 1.0f / 6227020800.0f};

// The weights of fade frames done .. done + n - 1: w_i = 0.5 - 0.5 * cos(pi * (i + 1) / (F + 1)),
// computed as sin(x)^2 with x = pi / 2 * (i + 1) / (F + 1) in (0, pi / 2), in float, so the loop
// vectorises; w_i is within 1e-6 of the formula relative to itself (precise near 0 too). Each
// weight depends on i alone, so where blocks and chunks begin never changes the output; F <=
// 2^24 keeps i + 1 exact in float.
void fade_weights(uint32_t length, uint32_t done, size_t n, float *w) {
    const float step =
        static_cast<float>(3.14159265358979323846 / 2.0 / (static_cast<double>(length) + 1.0));
    const auto first = static_cast<int32_t>(done) + 1;
    const auto count = static_cast<int32_t>(n);
    for (int32_t j = 0; j < count; ++j) {
        const float x = static_cast<float>(first + j) * step;
        const float x2 = x * x;
        float s = k_sin_terms[6];
        for (int32_t k = 5; k >= 0; --k)
            s = s * x2 + k_sin_terms[k];
        s *= x;
        w[j] = std::min(s * s, 1.0f);
    }
}

// The weights of the chunk of n frames where the fade stands: from the table when it holds this
// fade's, else worked out into the chunk's room.
const float *chunk_weights(const fade_state &f, fade_scratch &room, size_t n) {
    if (room.table_length == f.length)
        return room.table + f.done;
    fade_weights(f.length, f.done, n, room.weight);
    return room.weight;
}

// The level a 16-bit result is rounded from, as the 16-bit kernels make it: input scaled by
// 1/32768, output by 32767, so -32768 never comes back.
float s16_level(float y) { return y > 1.0f ? 32767.0f : std::max(-1.0f, y) * 32767.0f; }

float s16_input(int16_t sample) { return static_cast<float>(sample) * (1.0f / 32768.0f); }

// Four channels of a frame side by side, in the compiler's vector extension (GCC and clang).
// With four or more channels the mixes below take a frame four channels at a time: left to
// itself the compiler vectorises across frames there, and spends its time shuffling lanes.
using float4 = float __attribute__((vector_size(16)));
using int4 = int32_t __attribute__((vector_size(16)));
using short4 = int16_t __attribute__((vector_size(8)));

template <typename V, typename T> V load(const T *p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V, typename T> void store(T *p, V v) { std::memcpy(p, &v, sizeof v); }

// One float sample of the mix, x * a + old * b. Opposite infinities (results beyond the float
// range) would mix to NaN: the new side's result stays then.
float mix_sample(float x, float old, float a, float b) {
    const float mixed = x * a + old * b;
    return mixed != mixed ? x : mixed;
}
float4 mix_sample(float4 x, float4 old, float4 a, float4 b) {
    const float4 mixed = x * a + old * b;
    const int4 nan = mixed != mixed;
    return (float4)(((int4)x & nan) | ((int4)mixed & ~nan));
}

// 16-bit: the two sides' 16-bit outputs mixed in float and rounded to nearest, ties to even, by
// the float addition of 1.5 * 2^23 (exact for this range; lrintf would keep the loop from
// vectorising).
constexpr float k_round = 12582912.0f;
int16_t mix_sample(int16_t x, int16_t old, float a, float b) {
    const float mixed = static_cast<float>(x) * a + static_cast<float>(old) * b;
    return static_cast<int16_t>(static_cast<int32_t>((mixed + k_round) - k_round));
}
// Four 16-bit samples to float and back (values already whole). SSE2 has no single instruction
// for either, and the compiler's generic conversions go a sample at a time there.
float4 widen(short4 x) {
#if defined(__SSE2__)
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&x));
    v = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    return static_cast<float4>(_mm_cvtepi32_ps(v));
#else
    return __builtin_convertvector(x, float4);
#endif
}
short4 narrow(float4 whole) {
#if defined(__SSE2__)
    const __m128i v = _mm_cvttps_epi32(static_cast<__m128>(whole));
    short4 x;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(&x), _mm_packs_epi32(v, v));
    return x;
#else
    return __builtin_convertvector(__builtin_convertvector(whole, int4), short4);
#endif
}
short4 mix_sample(short4 x, short4 old, float4 a, float4 b) {
    const float4 mixed = widen(x) * a + widen(old) * b;
    return narrow((mixed + k_round) - k_round);
}

// The mix of a chunk, x = x * w + old * (1 - w) frame by frame, in place in x, four samples at a
// time: a group of P frames (P * C samples, a multiple of four) takes its weights lane by lane,
// the frame of each lane known at compile time; frames left over go one sample at a time.
// Written out in vectors because, left to itself, the compiler shuffles lanes for most channel
// counts.
template <size_t C> constexpr size_t k_group_frames = C % 4 == 0 ? 1 : C % 2 == 0 ? 2 : 4;

template <size_t C, size_t J> float4 lane_weights(const float *w) {
    return float4{w[J / C], w[(J + 1) / C], w[(J + 2) / C], w[(J + 3) / C]};
}

template <size_t C, typename T, typename V, size_t... v>
void mix_group(T *__restrict x, const T *__restrict old, const float *w, size_t at,
               std::index_sequence<v...>) {
    const auto one = [&](auto j) {
        const float4 a = lane_weights<C, decltype(j)::value>(w);
        const size_t i = at + decltype(j)::value;
        store(x + i, mix_sample(load<V>(x + i), load<V>(old + i), a, 1.0f - a));
    };
    (one(std::integral_constant<size_t, 4 * v>{}), ...);
}

template <size_t C, typename T, typename V>
void mix(T *__restrict x, const T *__restrict old, const float *__restrict w, size_t n) {
    constexpr size_t P = k_group_frames<C>;
    size_t frame = 0;
    for (; frame + P <= n; frame += P)
        mix_group<C, T, V>(x, old, w + frame, frame * C, std::make_index_sequence<P * C / 4>{});
    for (; frame < n; ++frame)
        for (size_t c = 0; c < C; ++c)
            x[frame * C + c] =
                mix_sample(x[frame * C + c], old[frame * C + c], w[frame], 1.0f - w[frame]);
}

// Calls f with the channel count 1..8 as a compile-time constant.
template <typename F> void with_channels(int32_t channels, F &&f) {
    switch (channels) {
    case 1:
        return f(std::integral_constant<size_t, 1>{});
    case 2:
        return f(std::integral_constant<size_t, 2>{});
    case 3:
        return f(std::integral_constant<size_t, 3>{});
    case 4:
        return f(std::integral_constant<size_t, 4>{});
    case 5:
        return f(std::integral_constant<size_t, 5>{});
    case 6:
        return f(std::integral_constant<size_t, 6>{});
    case 7:
        return f(std::integral_constant<size_t, 7>{});
    default:
        return f(std::integral_constant<size_t, 8>{});
    }
}

// One chunk of float frames inside the fade: the old settings on a copy of the input, the new
// ones in place, then the mix. A bypassed side passes its input untouched.
void fade_chunk(qxeq_eq &eq, float *x, size_t n, int32_t channels, fade_scratch &room) {
    fade_state &f = eq.fade;
    const size_t count = n * static_cast<size_t>(channels);
    float *old = room.old_out;
    if (f.old_bypass || f.old_gain == 1.0f) {
        std::memcpy(old, x, count * sizeof(float));
    } else {
        for (size_t i = 0; i < count; ++i)
            old[i] = x[i] * f.old_gain;
    }
    if (!eq.bypass && eq.preamp_gain != 1.0f)
        for (size_t i = 0; i < count; ++i)
            x[i] *= eq.preamp_gain;
    if (!f.old_bypass)
        run_f32(f.old_bq, old, n, channels);
    if (!eq.bypass)
        run_f32(eq.bq, x, n, channels);
    const float *w = chunk_weights(f, room, n);
    with_channels(channels, [&](auto c) { mix<c, float, float4>(x, old, w, n); });
}

// The 16-bit sample a filter's result (finite or infinite, never NaN) gives: s16_level, clamped on
// the float's bits, then rounded to nearest, ties to even, by the float addition of 1.5 * 2^23:
// the bits lrintf(s16_level(y)) gives in the default rounding mode, four at a time.
constexpr int32_t k_one_bits = 0x3f800000; // 1.0f
short4 round_level(float4 y) {
    const int4 bits = (int4)y;
    const int4 over = (bits & INT32_MAX) > k_one_bits;
    const float4 level =
        (float4)((over & ((bits & INT32_MIN) | k_one_bits)) | (~over & bits)) * 32767.0f;
    return narrow((level + k_round) - k_round);
}

// One side's 16-bit output of a chunk, in place in y: the 16-bit kernel itself without a
// preamp, else through float (room: the chunk's float samples), so the preamp never rounds to
// 16 bits on the way in. Steady blocks round exactly as the kernels do (lrintf, in the host's
// rounding mode); a fade's sides take the vectorised rounding.
template <bool steady>
void s16_side(band_record *bq, float gain, int16_t *y, size_t n, int32_t channels, float *room) {
    if (gain == 1.0f) {
        run_s16(bq, y, n, channels);
        return;
    }
    const size_t count = n * static_cast<size_t>(channels);
    for (size_t i = 0; i < count; ++i)
        room[i] = s16_input(y[i]) * gain;
    run_f32(bq, room, n, channels);
    size_t i = 0;
    if constexpr (!steady)
        for (; i + 4 <= count; i += 4)
            store(y + i, round_level(load<float4>(room + i)));
    for (; i < count; ++i)
        y[i] = static_cast<int16_t>(std::lrintf(s16_level(room[i])));
}

// The same for 16-bit frames: each side's 16-bit output as a steady block would give it, mixed
// and rounded once more.
void fade_chunk(qxeq_eq &eq, int16_t *x, size_t n, int32_t channels, fade_scratch &room) {
    fade_state &f = eq.fade;
    int16_t *old = room.old_pcm;
    std::memcpy(old, x, n * static_cast<size_t>(channels) * sizeof(int16_t));
    if (!f.old_bypass)
        s16_side<false>(f.old_bq, f.old_gain, old, n, channels, room.new_out);
    if (!eq.bypass)
        s16_side<false>(eq.bq, eq.preamp_gain, x, n, channels, room.new_out);
    const float *w = chunk_weights(f, room, n);
    with_channels(channels, [&](auto c) { mix<c, int16_t, short4>(x, old, w, n); });
}

// Steady settings with a preamp: float frames scale in place and go to the kernel whole.
void preamp_run(qxeq_eq &eq, float *x, size_t n, int32_t channels, fade_scratch &) {
    const size_t count = n * static_cast<size_t>(channels);
    for (size_t i = 0; i < count; ++i)
        x[i] *= eq.preamp_gain;
    run_f32(eq.bq, x, n, channels);
}

// 16-bit frames go through float a chunk at a time, so the preamp never rounds to 16 bits.
void preamp_run(qxeq_eq &eq, int16_t *x, size_t n, int32_t channels, fade_scratch &room) {
    const auto stride = static_cast<size_t>(channels);
    for (size_t at = 0; at < n; at += k_chunk_frames)
        s16_side<true>(eq.bq, eq.preamp_gain, x + at * stride, std::min(n - at, k_chunk_frames),
                       channels, room.new_out);
}

void run_plain(qxeq_eq &eq, float *x, size_t n, int32_t channels) {
    run_f32(eq.bq, x, n, channels);
}
void run_plain(qxeq_eq &eq, int16_t *x, size_t n, int32_t channels) {
    run_s16(eq.bq, x, n, channels);
}

template <typename T> void live(qxeq_eq &eq, T *samples, size_t frames, int32_t channels) {
    fade_scratch &room = scratch_of(eq);
    const auto stride = static_cast<size_t>(channels);
    const size_t chunk = k_chunk_frames;
    for (size_t at = 0; at < frames;) {
        T *x = samples + at * stride;
        if (!fading(eq)) { // the rest of the block: steady settings
            if (eq.bypass)
                return;
            if (plain(eq))
                run_plain(eq, x, frames - at, channels);
            else
                preamp_run(eq, x, frames - at, channels, room);
            return;
        }
        const size_t n =
            std::min({frames - at, chunk, static_cast<size_t>(eq.fade.length - eq.fade.done)});
        fade_chunk(eq, x, n, channels, room);
        eq.fade.done += static_cast<uint32_t>(n);
        at += n;
        if (!fading(eq)) { // a post that waited for this fade takes effect at the next frame
            take_post(eq);
            if (eq.dirty)
                rebuild_filters(eq);
        }
    }
}

} // namespace

namespace qxeq {

void take_post(qxeq_eq &eq) {
    if (fading(eq))
        return;
    mailbox &m = eq.mail;
    if ((__atomic_load_n(&m.middle, __ATOMIC_RELAXED) & mailbox::k_fresh) == 0)
        return;
    // the acquire half makes the control thread's writes to that slot visible here
    m.front = __atomic_exchange_n(&m.middle, m.front, __ATOMIC_ACQ_REL) & ~mailbox::k_fresh;
    apply(eq, m.slot[m.front]);
}

void prepare_fade_weights(fade_scratch &room, uint32_t length) {
    if (length == 0 || length > k_table_frames || room.table_length == length)
        return;
    fade_weights(length, 0, length, room.table);
    room.table_length = length;
}

void process_live(qxeq_eq &eq, float *samples, size_t frames, int32_t channels) {
    live(eq, samples, frames, channels);
}

void process_live(qxeq_eq &eq, int16_t *samples, size_t frames, int32_t channels) {
    live(eq, samples, frames, channels);
}

} // namespace qxeq

// MARK: live changes

int32_t qxeq_eq_set_fade_frames(qxeq_eq *eq, uint32_t frames) {
    if (eq == nullptr)
        return QX_ERR_INVALID_ARG;
    if (frames > QXEQ_MAX_FADE_FRAMES)
        return eq->err.fail(QX_ERR_INVALID_ARG);
    eq->fade_frames = frames;
    prepare_fade_weights(scratch_of(*eq), frames); // here, not on the audio thread
    eq->err.clear();
    return QX_OK;
}

int32_t qxeq_eq_post(qxeq_eq *eq, const qxeq_settings *s) {
    if (eq == nullptr || s == nullptr)
        return QX_ERR_INVALID_ARG;
    if (s->preset < 0 || s->preset >= k_preset_count)
        return QX_ERR_NO_SUCH_PRESET;
    if (!std::isfinite(s->preamp_db) || s->preamp_db < -k_max_gain_db ||
        s->preamp_db > k_max_gain_db)
        return QX_ERR_INVALID_ARG;
    for (const double gain : s->gain_db)
        if (!std::isfinite(gain))
            return QX_ERR_INVALID_ARG;
    // Fill the slot this thread owns, then trade it for the middle one: the processing thread
    // takes the newest post whole, whenever it looks.
    mailbox &m = eq->mail;
    posted_settings &p = m.slot[m.back];
    p.s = *s;
    if (s->preset == k_preset_custom)
        for (int32_t band = 0; band < k_bands; ++band)
            p.s.gain_db[band] = clamp_gain(band, s->gain_db[band]); // warns from this thread
    if (s->preset == k_preset_none || s->preamp_db == 0.0)
        p.s.preamp_db = 0.0; // bypassed: no preamp; and -0 reads as 0
    p.preamp_gain = linear_gain(p.s.preamp_db);
    m.back = __atomic_exchange_n(&m.middle, m.back | mailbox::k_fresh, __ATOMIC_ACQ_REL) &
             ~mailbox::k_fresh;
    return QX_OK;
}

int32_t qxeq_eq_settings(const qxeq_eq *eq, qxeq_settings *out) {
    if (eq == nullptr || out == nullptr)
        return QX_ERR_INVALID_ARG;
    out->preset = eq->preset;
    for (int32_t band = 0; band < k_bands; ++band)
        out->gain_db[band] = eq->gain[band];
    out->preamp_db = eq->preamp_db;
    return QX_OK;
}
