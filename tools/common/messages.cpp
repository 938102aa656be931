// The tool's warnings and the names of files in its messages.
#include "common/messages.h"

#include <cstdio>

namespace cli {

void warn(const std::string &text) {
    std::fprintf(stderr, "playback-profile: warning: %s\n", text.c_str());
}

std::string display_name(const std::string &path, bool output) {
    if (path == "-")
        return output ? "standard output" : "standard input";
    return "'" + path + "'";
}

} // namespace cli
