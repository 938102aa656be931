// The eq command: equalise an audio file (eq_command.cpp sets up its options, audio_eq.cpp
// does the work).
#ifndef QX_TOOLS_EQ_EQ_COMMAND_H
#define QX_TOOLS_EQ_EQ_COMMAND_H

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

struct eq_options {
    std::string in, out;
    std::string preset;
    std::vector<std::string> gains;
    std::string format;       // "", "f32" or "s16"
    std::string type;         // --type: an extension naming the output format, or "" for none
    int quality = -1;         // --quality 0..10 for lossy outputs, -1 for the default
    std::string bitrate_mode; // --bitrate-mode: "", "constant", "average" or "variable"
    std::string preamp;       // --preamp: a gain in dB before the equaliser, "" for none
};

// Adds the eq subcommand and its options to app, filling o when it parses.
CLI::App *add_eq_command(CLI::App &app, eq_options &o);
void run_eq(const eq_options &o);

} // namespace cli

#endif // QX_TOOLS_EQ_EQ_COMMAND_H
