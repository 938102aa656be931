// The files of a folder tree a batch transcode works on: every file under the root, in name
// order, sorted into media files (by extension, adjusted by --include and --exclude globs)
// and other files. Symbolic links to files are followed, links to folders are not, and a
// folder met twice on one path (a bind mount of an ancestor) is left out, so a walk always
// ends. Names starting with '.' (hidden files, our own temporary files) are left out.
#ifndef QX_TOOLS_TRANSCODE_FOLDER_WALK_H
#define QX_TOOLS_TRANSCODE_FOLDER_WALK_H

#include <string>
#include <sys/stat.h>
#include <vector>

namespace cli {

struct walk_rules {
    std::vector<std::string> include, exclude; // globs; see glob_matches
    // A folder not to enter (the output folder inside the input folder); st_ino 0 for none.
    struct stat skip {};
};

struct walk_file {
    std::string rel; // the path under the root, '/' between names
    bool media = false;
    struct stat st {}; // the file's (a link's target's) status
};

struct walk_result {
    std::vector<walk_file> files;
    std::vector<std::string> problems; // folders or files that could not be read, as messages
};

walk_result walk_tree(const std::string &root, const walk_rules &rules);

// Whether a file name ends in the extension of an audio or video format ffmpeg reads
// (".flac", ".MP3", ...).
bool is_media_name(const std::string &name);

// A glob with '/' is matched against the whole path under the root, one without against the
// last name only, as fnmatch matches them ('*' never crosses a '/').
bool glob_matches(const std::string &glob, const std::string &rel);

} // namespace cli

#endif // QX_TOOLS_TRANSCODE_FOLDER_WALK_H
