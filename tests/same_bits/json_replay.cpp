// Imports every .json file of a folder (the JSON parsing test suite's test_parsing, in name
// order) as a host would pass it, up to its first NUL byte, and prints for each what the
// library makes of it: the id or status, the last error, and for an imported profile its JSON
// export, its file type and its encoder arguments. scripts/cross-windows.sh compares the output
// of the Linux build (yyjson 0.12.0) with the Windows build's under wine (yyjson from Debian's
// source, 0.10.0 where the mirror serves no newer one).
//   json_replay DIR
#include "qxtp.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: json_replay DIR\n");
        return 2;
    }
    std::vector<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(argv[1], error))
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    if (error || files.empty()) {
        std::fprintf(stderr, "json_replay: no .json files in %s\n", argv[1]);
        return 1;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const int32_t id = qxtp_profile_from_json(text.c_str());
        std::printf("%s: %d %s\n", file.filename().string().c_str(), static_cast<int>(id),
                    qxtp_last_error());
        if (id >= 0) {
            std::printf("  %s\n  %s %s\n", qxtp_profile_to_json(id), qxtp_profile_file_type(id),
                        qxtp_profile_to_ffmpeg_args(id));
            qxtp_profile_destroy(id);
        }
    }
    std::printf("%zu files\n", files.size());
    return 0;
}
