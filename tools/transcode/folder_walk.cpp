// Walking the input tree of a batch transcode, and the rules that pick its media files.
#include "transcode/folder_walk.h"

#include "common/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>

namespace cli {

namespace {

// Audio and video formats ffmpeg reads, by extension.
constexpr const char *k_media_extensions[] = {
    "3g2",  "3gp", "aac", "ac3", "aif", "aifc", "aiff", "alac", "amr", "ape",  "asf",
    "au",   "avi", "caf", "dff", "dsf", "dts",  "eac3", "f4a",  "f4v", "flac", "flv",
    "m2ts", "m4a", "m4b", "m4v", "mka", "mkv",  "mov",  "mp2",  "mp3", "mp4",  "mpc",
    "mpeg", "mpg", "mts", "oga", "ogg", "ogv",  "opus", "ra",   "rm",  "shn",  "spx",
    "tak",  "ts",  "tta", "vob", "w64", "wav",  "weba", "webm", "wma", "wmv",  "wv"};

// Only ASCII capitals are lowered, so ".MP3" finds "mp3" while bytes of other encodings stay as
// they are.
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// An empty glob list matches nothing, so a walk with no --include or --exclude is decided by
// extension alone.
bool any_matches(const std::vector<std::string> &globs, const std::string &rel) {
    for (const auto &g : globs)
        if (glob_matches(g, rel))
            return true;
    return false;
}

// Device and inode name a file whatever path reached it, so the same folder reached again through
// a bind mount compares equal.
bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class walker {
  public:
    walker(const std::string &root, const walk_rules &rules) : root_(root), rules_(rules) {}

    void folder(const std::string &rel, const struct stat &st) {
        // A folder already on the path from the root to here is not read again, which is what ends
        // a walk through a mount of an ancestor.
        for (const auto &a : ancestors_)
            if (same_file(a, st))
                return;
        const std::string path = rel.empty() ? root_ : root_ + "/" + rel;
        DIR *d = opendir(path.c_str());
        if (!d) {
            result.problems.push_back("cannot read the folder " + display_name(path) + ": " +
                                      std::strerror(errno));
            return;
        }
        std::vector<std::string> names;
        // readdir returns null both at the end and on an error; errno, cleared before each call,
        // is the only way to tell them apart.
        errno = 0;
        while (const struct dirent *e = readdir(d)) {
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
            errno = 0;
        }
        const int read_error = errno;
        closedir(d);
        // A read error is reported, but the names read before it are still walked.
        if (read_error != 0)
            result.problems.push_back("cannot read the folder " + display_name(path) + ": " +
                                      std::strerror(read_error));
        // std::sort compares bytes, so "B.flac" comes before "a.flac".
        std::sort(names.begin(), names.end());
        // Pushed before the children and popped after, so ancestors_ holds exactly the folders
        // from the root down to this one.
        ancestors_.push_back(st);
        for (const auto &name : names)
            entry(rel.empty() ? name : rel + "/" + name);
        ancestors_.pop_back();
    }

    walk_result result;

  private:
    void entry(const std::string &rel) {
        // Exclusion is checked before lstat, so an excluded folder is never entered and exclude
        // beats include.
        if (any_matches(rules_.exclude, rel))
            return;
        const std::string path = root_ + "/" + rel;
        struct stat link_st, st;
        if (lstat(path.c_str(), &link_st) != 0) {
            result.problems.push_back("cannot read " + display_name(path) + ": " +
                                      std::strerror(errno));
            return;
        }
        const bool link = S_ISLNK(link_st.st_mode);
        // Decided by the entry's own name, so a link named "x.flac" counts as media whatever its
        // target is called.
        const bool media = is_media_name(rel) || any_matches(rules_.include, rel);
        if (link && stat(path.c_str(), &st) != 0) {
            // A dangling link to a media file is that file's failure; any other is not ours.
            if (media)
                result.problems.push_back("cannot read " + display_name(path) + ": " +
                                          std::strerror(errno));
            return;
        }
        if (!link)
            st = link_st;
        if (S_ISDIR(st.st_mode)) {
            // Links to folders are not entered, and skip is compared only when its st_ino is set.
            if (!link && !(rules_.skip.st_ino != 0 && same_file(st, rules_.skip)))
                folder(rel, st);
            return;
        }
        if (!S_ISREG(st.st_mode))
            return; // devices, FIFOs and sockets are no files to convert or copy
        walk_file f;
        f.rel = rel;
        f.media = media;
        f.st = st;
        result.files.push_back(f);
    }

    // References to walk_tree's trimmed root and rules, which outlive the walker.
    const std::string &root_;
    const walk_rules &rules_;
    std::vector<struct stat> ancestors_;
};

} // namespace

walk_result walk_tree(const std::string &root, const walk_rules &rules) {
    std::string trimmed = root;
    // Trailing slashes go so that "music/" gives "music/a.flac", not "music//a.flac"; a size above
    // 1 keeps "/" itself.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    walker w(trimmed, rules);
    struct stat st;
    // An unreadable root throws rather than becoming a problem, since nothing could be walked.
    if (stat(trimmed.c_str(), &st) != 0)
        throw error("cannot read " + display_name(root) + ": " + std::strerror(errno));
    w.folder("", st);
    return w.result;
}

bool is_media_name(const std::string &name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // The dot must follow the last slash: "a.b/song" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string ext = lower(name.substr(dot + 1));
    for (const char *e : k_media_extensions)
        if (ext == e)
            return true;
    return false;
}

bool glob_matches(const std::string &glob, const std::string &rel) {
    if (glob.find('/') != std::string::npos)
        return fnmatch(glob.c_str(), rel.c_str(), FNM_PATHNAME) == 0;
    const size_t slash = rel.rfind('/');
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    return fnmatch(glob.c_str(), name.c_str(), 0) == 0;
}

} // namespace cli
