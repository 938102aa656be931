// Instances against the flat calls, and planar blocks against interleaved ones, on the same
// noise and settings as qx_bench.cpp's qxeq_process_f32 rows (PS_rock, 44100 Hz), so one run
// compares them: qxeq_eq_process_f32 should cost what qxeq_process_f32 costs, and
// qxeq_eq_process_planar_f32 at most 10% more.
//
//   bench/qx_bench --benchmark_filter='process_f32/signal:0|eq_process' ...
#include "qxeq.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// Noise in -0.5..0.5, as qx_bench.cpp's make_signal(noise, ...), one vector per channel.
std::vector<std::vector<float>> noise_planes(size_t frames, size_t channels) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
    for (size_t f = 0; f < frames; ++f)
        for (auto &p : planes)
            p[f] = u(rng);
    return planes;
}

template <bool planar> void instance_process(benchmark::State &state) {
    const auto channels = static_cast<int32_t>(state.range(0));
    const auto frames = static_cast<int32_t>(state.range(1));
    const size_t c = static_cast<size_t>(channels), n = static_cast<size_t>(frames);
    qxeq_eq *eq = qxeq_eq_new();
    qxeq_eq_set_preset(eq, "PS_rock");
    const auto source = noise_planes(n, c);
    std::vector<float> interleaved(n * c);
    for (size_t f = 0; f < n; ++f)
        for (size_t ch = 0; ch < c; ++ch)
            interleaved[f * c + ch] = source[ch][f];
    auto planes = source;
    std::vector<float *> pointers;
    for (auto &p : planes)
        pointers.push_back(p.data());
    std::vector<float> buf(interleaved.size());
    for (auto _ : state) {
        if constexpr (planar) {
            for (size_t ch = 0; ch < c; ++ch)
                std::memcpy(planes[ch].data(), source[ch].data(), n * sizeof(float));
            qxeq_eq_process_planar_f32(eq, pointers.data(), frames, channels);
            benchmark::DoNotOptimize(pointers.data());
        } else {
            std::memcpy(buf.data(), interleaved.data(), buf.size() * sizeof(float));
            qxeq_eq_process_f32(eq, buf.data(), frames, channels);
            benchmark::DoNotOptimize(buf.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames * channels);
    qxeq_eq_free(eq);
}

void eq_process_f32(benchmark::State &s) { instance_process<false>(s); }
void eq_process_planar_f32(benchmark::State &s) { instance_process<true>(s); }

void instance_args(benchmark::internal::Benchmark *b) {
    b->ComputeStatistics("min", fastest);
    b->ArgNames({"channels", "frames"});
    for (int64_t channels : {1, 2, 6, 8})
        for (int64_t frames : {64, 1024, 16384})
            b->Args({channels, frames});
}

BENCHMARK(eq_process_f32)->Apply(instance_args);
BENCHMARK(eq_process_planar_f32)->Apply(instance_args);

} // namespace

// MARK: live changes
//
// A fade against steady settings, on the same instance calls, format, channels and block length:
// each iteration processes the next block of a 16384-frame noise stream (as qx_bench.cpp feeds
// them, so the branch predictor cannot learn one block). While fading, a fade of 4096 frames
// runs through every block: a post waits for the running fade, so the next one is posted as
// soon as a fade starts, alternating PS_rock and a custom setting near it (so blocks are at
// most a fade long). A fade should cost at
// most 2.2 times the steady block, where both settings' filters run plus the mix.
//
//   bench/qx_bench --benchmark_filter='eq_(steady|fading)' --benchmark_repetitions=15 ...

namespace {

enum live_format : int64_t { live_f32 = 0, live_s16 = 1, live_planar = 2 };
constexpr size_t k_live_stream = 16384;
constexpr uint32_t k_live_fade = 4096;

template <bool fading> void live_process(benchmark::State &state) {
    const auto format = static_cast<live_format>(state.range(0));
    const auto channels = static_cast<int32_t>(state.range(1));
    const auto frames = static_cast<int32_t>(state.range(2));
    const size_t c = static_cast<size_t>(channels), n = static_cast<size_t>(frames);
    const size_t blocks = n < k_live_stream ? k_live_stream / n : 1;
    const auto planes = noise_planes(n * blocks, c);
    std::vector<float> source(n * blocks * c);
    for (size_t f = 0; f < n * blocks; ++f)
        for (size_t ch = 0; ch < c; ++ch)
            source[f * c + ch] = planes[ch][f];
    std::vector<int16_t> pcm_source(source.size());
    for (size_t i = 0; i < source.size(); ++i)
        pcm_source[i] = static_cast<int16_t>(std::lrint(source[i] * 32767.0f));

    qxeq_eq *eq = qxeq_eq_new();
    qxeq_eq_set_preset(eq, "PS_rock");
    qxeq_settings target[2] = {{12, {}, 0.0}, {1, {4, 2, 3, 0, 0, -2, 3, 0}, -1.5}};
    if constexpr (fading) {
        qxeq_eq_set_fade_frames(eq, k_live_fade);
        qxeq_eq_post(eq, &target[1]); // fade 0 starts with the first block
    }
    std::vector<float> buf(n * c);
    std::vector<int16_t> pcm(n * c);
    std::vector<std::vector<float>> plane(c, std::vector<float>(n));
    std::vector<float *> pointers;
    for (auto &p : plane)
        pointers.push_back(p.data());
    size_t next = 0, at = 0; // block of the stream; frames processed
    for (auto _ : state) {
        const size_t from = next * n * c;
        if (format == live_s16) {
            std::memcpy(pcm.data(), pcm_source.data() + from, pcm.size() * sizeof(int16_t));
            qxeq_eq_process_s16(eq, pcm.data(), frames, channels);
            benchmark::DoNotOptimize(pcm.data());
        } else if (format == live_f32) {
            std::memcpy(buf.data(), source.data() + from, buf.size() * sizeof(float));
            qxeq_eq_process_f32(eq, buf.data(), frames, channels);
            benchmark::DoNotOptimize(buf.data());
        } else {
            for (size_t ch = 0; ch < c; ++ch)
                std::memcpy(plane[ch].data(), planes[ch].data() + next * n, n * sizeof(float));
            qxeq_eq_process_planar_f32(eq, pointers.data(), frames, channels);
            benchmark::DoNotOptimize(pointers.data());
        }
        benchmark::ClobberMemory();
        if constexpr (fading) { // fade j (target j % 2 ^ 1) started in this block: queue j + 1
            if ((at + n - 1) / k_live_fade != (at == 0 ? SIZE_MAX : (at - 1) / k_live_fade))
                qxeq_eq_post(eq, &target[((at + n - 1) / k_live_fade) % 2]);
        }
        at += n;
        next = next + 1 < blocks ? next + 1 : 0;
    }
    state.SetItemsProcessed(state.iterations() * frames * channels);
    qxeq_eq_free(eq);
}

void eq_steady(benchmark::State &s) { live_process<false>(s); }
void eq_fading(benchmark::State &s) { live_process<true>(s); }

void live_args(benchmark::internal::Benchmark *b) {
    b->ComputeStatistics("min", fastest);
    b->ArgNames({"format", "channels", "frames"});
    b->ArgsProduct({{live_f32, live_s16, live_planar}, {1, 2, 6, 8}, {64, 1024, 4096}});
}

BENCHMARK(eq_steady)->Apply(live_args);
BENCHMARK(eq_fading)->Apply(live_args);

} // namespace
