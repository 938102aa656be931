// How the commands report: the errors they throw, which main() turns into one line on stderr
// and an exit status, their warnings, and the names files go by in both.
#ifndef QX_TOOLS_COMMON_MESSAGES_H
#define QX_TOOLS_COMMON_MESSAGES_H

#include <stdexcept>
#include <string>

namespace cli {

// A failure the user can act on. main() prints it as one line on stderr, prefixed with the
// program name, and exits with status 1.
struct error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command line the tool cannot act on (an unknown preset, a band that does not exist, a
// value out of range): printed the same way, exit status 2 like every other usage error.
struct usage_error : error {
    using error::error;
};

// Print one warning of the tool's own: "playback-profile: warning: TEXT".
void warn(const std::string &text);

// A path quoted for messages; "-" is named "standard input", or "standard output" for output.
std::string display_name(const std::string &path, bool output = false);

} // namespace cli

#endif // QX_TOOLS_COMMON_MESSAGES_H
