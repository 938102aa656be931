#!/usr/bin/env bash
# The batch transcode on every processor against one file at a time: a folder of FLAC files
# (64 one-minute stereo 44.1 kHz tracks by default, in album folders, generated here) converted
# to AAC in M4A or to Opus by `transcode IN OUT --profile P --jobs N`, with N the number of
# online processors and with N = 1. The two run in alternating rounds into fresh folders, so a
# neighbour's load falls on both alike; each is reported by its fastest round (wall clock, and
# user + system CPU of the tool and its ffmpeg processes), with the speed-up from the same run.
#
#   bench/batch_transcode.sh [-b BUILD_DIR] [-c aac|opus] [-f FILES] [-s SECONDS] [-n ROUNDS]
#                            [-j JOBS] [-w WORK_DIR]
set -euo pipefail

build=build
codec=aac
files=64
seconds=60
rounds=3
jobs=$(getconf _NPROCESSORS_ONLN)
work=""
while getopts "b:c:f:s:n:j:w:" opt; do
    case $opt in
    b) build=$OPTARG ;;
    c) codec=$OPTARG ;;
    f) files=$OPTARG ;;
    s) seconds=$OPTARG ;;
    n) rounds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    w) work=$OPTARG ;;
    *) exit 2 ;;
    esac
done
tool=$build/bin/playback-profile
[ -x "$tool" ] || { echo "bench: no $tool; build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg not found (scripts/bootstrap.sh)" >&2; exit 1; }
case $codec in
aac) profile='{"FormatCreator":"m4a","AudioBitrate":"192000"}' ;;
opus) profile='{"FormatCreator":"opus","AudioBitrate":"128000"}' ;;
*) echo "bench: -c takes aac or opus" >&2; exit 2 ;;
esac
if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/in"
echo "$profile" >"$work/profile.json"

# Eight tracks an album; each a different chord with a little noise, so the encoders work as
# they would on music rather than on silence.
for ((i = 0; i < files; i++)); do
    album=$work/in/album-$((i / 8 + 1))
    f=$album/track-$((i % 8 + 1)).flac
    [ -s "$f" ] && continue
    mkdir -p "$album"
    ffmpeg -nostdin -v error -y -f lavfi -i \
        "aevalsrc=exprs=0.3*sin(2*PI*$((220 + i))*t)+0.2*sin(2*PI*$((1500 + 7 * i))*t)+0.05*(2*random(0)-1)|0.3*sin(2*PI*$((330 + i))*t)+0.2*sin(2*PI*$((2100 + 5 * i))*t)+0.05*(2*random(1)-1):s=44100:d=$seconds" \
        -c:a flac "$f"
done

declare -A best_real best_cpu
TIMEFORMAT='%3R %3U %3S'
for ((r = 1; r <= rounds; r++)); do
    for n in "$jobs" 1; do
        rm -rf "$work/out"
        # The time of the shell's children includes the tool's ffmpeg processes.
        t=$({ time "$tool" transcode "$work/in" "$work/out" --profile "$work/profile.json" \
            --jobs "$n" 2>"$work/stderr"; } 2>&1) ||
            { echo "bench: --jobs $n failed:" >&2; cat "$work/stderr" >&2; exit 1; }
        read -r real user sys <<<"$t"
        real_ms=$(awk -v x="$real" 'BEGIN { printf "%d", x * 1000 }')
        cpu_ms=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')
        if [ -z "${best_real[$n]:-}" ] || [ "$real_ms" -lt "${best_real[$n]}" ]; then
            best_real[$n]=$real_ms
            best_cpu[$n]=$cpu_ms
        fi
        echo "round $r, --jobs $n: ${real}s wall, $(awk -v c="$cpu_ms" 'BEGIN { printf "%.3f", c / 1000 }')s CPU ($(tail -n 1 "$work/stderr"))"
    done
done

audio=$((files * seconds))
echo
echo "$files files, $(awk -v a="$audio" 'BEGIN { printf "%.1f", a / 60 }') minutes of FLAC to $codec, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "fastest of $rounds rounds: wall seconds (user + system CPU seconds)"
for n in "$jobs" 1; do
    awk -v n="$n" -v w="${best_real[$n]}" -v c="${best_cpu[$n]}" -v a="$audio" \
        'BEGIN { printf "  --jobs %-3s %8.3f (%8.3f)  %6.1fx real time\n", n, w / 1000, c / 1000, a / (w / 1000) }'
done
awk -v a="${best_real[1]}" -v b="${best_real[$jobs]}" -v j="$jobs" \
    'BEGIN { printf "speed-up of --jobs %s over --jobs 1: %.2fx\n", j, a / b }'
