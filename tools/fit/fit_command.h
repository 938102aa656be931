// The fit command: the eight gains that bring the equaliser closest to a target curve.
#ifndef QX_TOOLS_FIT_FIT_COMMAND_H
#define QX_TOOLS_FIT_FIT_COMMAND_H

#include <string>

namespace CLI {
class App;
}

namespace cli {

struct fit_options {
    std::string target; // target curve file, "-" for standard input
    int rate = 44100;
    double smoothness = 0.01;
    std::string column; // the dB column of a table with a header
    std::string svg;    // empty: no plot
    bool json = false;
};

// Adds the fit subcommand and its options to app, filling o when it parses.
CLI::App *add_fit_command(CLI::App &app, fit_options &o);
void run_fit(const fit_options &o);

} // namespace cli

#endif // QX_TOOLS_FIT_FIT_COMMAND_H
