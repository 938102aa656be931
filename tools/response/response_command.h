// The response and presets commands: the equaliser's combined response as a table or an SVG
// plot, and the table of presets.
#ifndef QX_TOOLS_RESPONSE_RESPONSE_COMMAND_H
#define QX_TOOLS_RESPONSE_RESPONSE_COMMAND_H

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

struct response_options {
    std::vector<std::string> presets;
    std::vector<std::string> gains;
    int rate = 44100;
    std::string svg; // empty: print a table
    int points = 0;  // 0: the default for the table or the plot
};

// Adds the response subcommand and its options to app, filling o when it parses.
CLI::App *add_response_command(CLI::App &app, response_options &o);
void run_response(const response_options &o);

// Adds the presets subcommand, which takes no options.
CLI::App *add_presets_command(CLI::App &app);
void run_presets();

} // namespace cli

#endif // QX_TOOLS_RESPONSE_RESPONSE_COMMAND_H
