// The profile command and its subcommands new, show, validate, args and fmt: transcode
// profiles kept as the library's JSON text, created, checked, turned into ffmpeg arguments
// and rewritten.
#ifndef QX_TOOLS_PROFILE_PROFILE_COMMAND_H
#define QX_TOOLS_PROFILE_PROFILE_COMMAND_H

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

struct profile_options {
    std::string file;              // input profile, "-" for standard input
    std::string output;            // new, fmt: where to write, "-" for standard output
    std::vector<std::string> sets; // new: "Field=Value"
    bool force = false;            // fmt: write even when the library's form loses something
    bool args_only = false;        // args: the argument line only
    bool type_only = false;        // args: the file extension only
};

// Adds the profile subcommand, its subcommands and their options to app, filling o when it
// parses.
CLI::App *add_profile_command(CLI::App &app, profile_options &o);
// Runs the subcommand of profile_cmd (add_profile_command's) that was given. The exit status:
// validate 1 for an invalid profile, args 1 for an invalid profile, fmt 1 when it would lose
// something; else 0.
int run_profile(const CLI::App &profile_cmd, const profile_options &o);

// Load a profile file into the library's store and check every field, for the commands that
// take a profile (transcode). An invalid profile is listed on stderr as 'profile validate'
// lists it, and cli::error is thrown; so is a file that is not a profile. The caller destroys
// the returned id.
int32_t load_valid_profile(const std::string &path);

} // namespace cli

#endif // QX_TOOLS_PROFILE_PROFILE_COMMAND_H
