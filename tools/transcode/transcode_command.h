// The transcode command: a media file, or every media file of a folder tree, converted by
// ffmpeg as a profile says, through the equaliser when settings are given (transcode.h holds
// the pieces it is built from).
#ifndef QX_TOOLS_TRANSCODE_TRANSCODE_COMMAND_H
#define QX_TOOLS_TRANSCODE_TRANSCODE_COMMAND_H

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

struct transcode_options {
    std::string in, out, profile;
    std::string preset;
    std::vector<std::string> gains;
    std::string preamp; // "", a number of dB or "auto"
    std::string ffmpeg; // "", a name looked up in PATH, or a path
    bool dry_run = false;
    bool overwrite = false;
    // Only with a folder as input:
    int jobs = 0; // ffmpeg processes at once; 0 for the number of online processors
    std::vector<std::string> include, exclude; // globs adding to or taking from the media files
    bool copy_other = false;                   // copy the files that are not media
};

// Adds the transcode subcommand and its options to app, filling o when it parses.
CLI::App *add_transcode_command(CLI::App &app, transcode_options &o);
// The exit status: 0, or 1 when a file of a batch failed.
int run_transcode(const transcode_options &o);

} // namespace cli

#endif // QX_TOOLS_TRANSCODE_TRANSCODE_COMMAND_H
