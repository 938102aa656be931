#!/bin/sh
# Writes the manual page playback-profile(1) from the tool's own --help with help2man, adding
# each command's --help as a subsection of COMMANDS, so the page lists every option there is.
# EMULATOR (a cross build's, such as qemu-aarch64) runs the tool when given.
#   make-page.sh TOOL OUT [EMULATOR...]
set -eu
tool=$1
out=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# help2man names the page after the program it runs: a wrapper of that name runs the tool.
{
    echo '#!/bin/sh'
    printf 'exec'
    for word in "$@" "$tool"; do
        printf " '%s'" "$(printf '%s' "$word" | sed "s/'/'\\\\''/g")"
    done
    echo ' "$@"'
} >"$work/playback-profile"
chmod +x "$work/playback-profile"

# One command's --help as roff: option lists as tagged paragraphs, other text kept as laid out.
command_section() {
    echo ".SS \"playback-profile $*\""
    "$work/playback-profile" "$@" --help | awk -f "$here/help-to-roff.awk"
}

{
    echo '[COMMANDS]'
    printf '%s\n' 'Each command has its own options;' \
        '\fBplayback\-profile\fR \fICOMMAND\fR \fB\-\-help\fR prints them.'
    for c in eq response presets fit "profile new" "profile show" "profile validate" \
             "profile args" "profile fmt" transcode; do
        # shellcheck disable=SC2086
        command_section $c
    done
    cat "$here/playback-profile.h2m"
} >"$work/include.h2m"

help2man --no-info --no-discard-stderr --section=1 \
    --name="equalise audio files and manage transcode profiles" \
    --include="$work/include.h2m" --output="$out.tmp" "$work/playback-profile"
mv "$out.tmp" "$out"
