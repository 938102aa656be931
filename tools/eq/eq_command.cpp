// The eq command's options and help.
#include "eq/eq_command.h"

#include "common/eq_settings.h"
#include "common/repeated_option.h"

#include <CLI/CLI.hpp>

namespace cli {

// Registers the eq subcommand on app and binds each option to a field of o, so the parsed values
// land in o for run_eq to use. Returns the subcommand.
CLI::App *add_eq_command(CLI::App &app, eq_options &o) {
    auto *c = app.add_subcommand("eq", "Equalise an audio file (WAV, FLAC, AIFF and the "
                                       "other formats libsndfile reads; 1 to 8 channels).");
    c->add_option("IN", o.in, "input audio file, - for standard input")->required();
    c->add_option("OUT", o.out,
                  "output file, - for standard output; its extension picks the format "
                  "(.wav, .flac, .mp3, .ogg, .opus, ...), else it keeps the input's; rate "
                  "and channels are the input's")
        ->required();
    c->add_option("--type", o.type,
                  "output format as an extension (flac, wav, mp3, ...), whatever OUT's name");
    // CLI::Range refuses anything outside 0..10 while parsing, so o.quality keeps its -1 default
    // only when --quality is absent.
    c->add_option("--quality", o.quality,
                  "lossy outputs (MP3, Vorbis, Opus): 0 smallest .. 10 best (default 10)")
        ->check(CLI::Range(0, 10));
    c->add_option("--bitrate-mode", o.bitrate_mode,
                  "lossy outputs: constant, average or variable (default variable where "
                  "the encoder has it)")
        ->check(CLI::IsMember({"constant", "average", "variable"}));
    // --preamp is kept as text because it takes either a number of dB or the word auto. type_name
    // changes only how the help shows the value.
    c->add_option("--preamp", o.preamp,
                  "gain in dB applied before the equaliser, e.g. -6 for headroom, or "
                  "auto: the negated peak of the response of the settings in force, with "
                  "0.01 dB to spare (0 when it does not rise above 0 dB) (default 0)")
        ->type_name("DB|auto");
    auto *preset = c->add_option("--preset", o.preset, "preset name, e.g. PS_rock");
    // --gain may be given any number of times. excludes makes the parser refuse a command line
    // that has both --gain and --preset.
    repeated(c, "--gain", o.gains, "set a band's gain, BAND=DB (repeatable)")
        ->type_name("BAND=DB")
        ->excludes(preset);
    c->add_option("--format", o.format,
                  "processing path: s16 (the 16-bit path) or f32 (the float path); by "
                  "default s16 for 16-bit input and f32 for everything else")
        ->check(CLI::IsMember({"f32", "s16"}));
    // preset_list supplies the footer printed after the options in the help.
    c->footer(preset_list);
    return c;
}

} // namespace cli
