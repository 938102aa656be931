// What a release states in several places says the same everywhere: the version (the tool,
// the library, the pkg-config file, the CMake package, the Debian changelog, NEWS.md) and the
// licence (LICENSE, debian/copyright, the pkg-config file, the LV2 bundle's description).
#include "harness.h"

#include <regex>
#include <sstream>

namespace {

using namespace harness;
using Release = CliTest;

const fs::path k_source = QX_SOURCE_DIR;
const fs::path k_build = QX_BINARY_DIR;

TEST_F(Release, EveryPlaceNamesTheSameVersion) {
    fresh_dir();
    const std::string v = qx_version();
    EXPECT_EQ(v, QX_VERSION) << "the library against the build's project version";
    const result r = run({"--version"});
    EXPECT_EQ(r.out, "playback-profile " + v + "\n") << r.err;
    EXPECT_NE(read_file(k_build / "playback-profile.pc").find("\nVersion: " + v + "\n"),
              std::string::npos);
    EXPECT_NE(read_file(k_build / "playback-profile-config-version.cmake")
                  .find("set(PACKAGE_VERSION \"" + v + "\")"),
              std::string::npos);
    const std::string changelog = read_file(k_source / "debian" / "changelog");
    EXPECT_EQ(changelog.substr(0, changelog.find('\n')).rfind("playback-profile (" + v + ") ", 0),
              0u)
        << "the newest debian/changelog entry: " << changelog.substr(0, changelog.find('\n'));
    EXPECT_NE(read_file(k_source / "NEWS.md").find("\n## " + v + "\n"), std::string::npos)
        << "NEWS.md has no section for " << v;
}

// The words of a text from its first "Permission is hereby granted" on, so that the licence
// in LICENSE and the one indented in debian/copyright (with " ." for blank lines) compare.
std::string permission_words(const std::string &text) {
    const size_t from = text.find("Permission is hereby granted");
    std::istringstream in(from == std::string::npos ? "" : text.substr(from));
    std::string words, w;
    while (in >> w)
        if (w != ".")
            words += w + " ";
    return words;
}

TEST_F(Release, LicenceIsTheSameEverywhere) {
    const std::string licence = read_file(k_source / "LICENSE");
    EXPECT_EQ(licence.rfind("MIT License\n", 0), 0u);
    EXPECT_NE(licence.find("\nCopyright (c) 2026 the playback-profile authors\n"),
              std::string::npos);

    // Debian calls the MIT licence Expat.
    const std::string copyright = read_file(k_source / "debian" / "copyright");
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 the playback-profile authors\n"
                             "License: Expat\n"),
              std::string::npos)
        << copyright;
    const size_t text = copyright.find("\nLicense: Expat\n Permission");
    ASSERT_NE(text, std::string::npos) << "debian/copyright holds no Expat licence text";
    EXPECT_EQ(permission_words(copyright.substr(text)), permission_words(licence));
    EXPECT_NE(permission_words(licence), "");

    EXPECT_NE(read_file(k_build / "playback-profile.pc").find("\nLicense: MIT\n"),
              std::string::npos);

    const std::string bundle = QX_LV2_BUNDLE;
    if (bundle.empty())
        return; // a build without the LV2 bundle
    const std::string ttl = read_file(fs::path(bundle) / "eq.ttl");
    const std::regex doap("doap:license <([^>]*)>");
    int seen = 0;
    for (auto m = std::sregex_iterator(ttl.begin(), ttl.end(), doap); m != std::sregex_iterator();
         ++m, ++seen)
        EXPECT_EQ((*m)[1], "http://opensource.org/licenses/mit");
    EXPECT_GT(seen, 0) << "eq.ttl names no licence";
}

} // namespace
