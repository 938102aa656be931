/*
 * Reads docs/plugin.md from the source tree and pulls out what the host tests check against it.
 * fenced_blocks splits the page into its fenced blocks, and block_with picks the single block
 * holding given texts. controls_of then turns that block's `control = { ... }` into the
 * eq_settings the tests compare output against.
 */
#include "docs.h"

#include "processes.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace hosts {

std::string plugin_page() { return read_text(fs::path(QX_SOURCE_DIR) / "docs" / "plugin.md"); }

std::vector<std::string> fenced_blocks(const std::string &page) {
    std::vector<std::string> blocks;
    std::istringstream in(page);
    std::string line, block;
    bool inside = false;
    while (std::getline(in, line)) {
        // Any line starting with ``` toggles, so a fence with a language tag such as ```lua opens
        // or closes too; fence lines themselves are never kept.
        if (line.rfind("```", 0) == 0) {
            // A block is stored only when its closing fence is seen, so text after an unmatched
            // last fence is dropped.
            if (inside)
                blocks.push_back(block);
            block.clear();
            inside = !inside;
        } else if (inside) {
            block += line + "\n";
        }
    }
    return blocks;
}

std::string block_with(const std::vector<std::string> &texts) {
    std::string found;
    int matches = 0;
    for (const auto &b : fenced_blocks(plugin_page())) {
        bool all = true;
        for (const auto &t : texts)
            all = all && b.find(t) != std::string::npos;
        if (all) {
            found = b;
            ++matches;
        }
    }
    // Zero matches and two or more both fail, so the texts must single out one block.
    if (matches != 1) {
        std::string wanted;
        for (const auto &t : texts)
            wanted += " \"" + t + "\"";
        ADD_FAILURE() << matches << " blocks of docs/plugin.md hold" << wanted;
        return "";
    }
    return found;
}

eq_settings controls_of(const std::string &config) {
    eq_settings s;
    std::smatch m;
    // `[^}]*` stops at the first closing brace, and only the first control block is read.
    if (!std::regex_search(config, m, std::regex(R"(control\s*=\s*\{([^}]*)\})"))) {
        ADD_FAILURE() << "no control = { ... } in\n" << config;
        return s;
    }
    const std::string controls = m[1];
    // Quotes around the name are optional: `"g400" = 4` and `g400 = 4` both give name g400, value
    // 4.
    const std::regex pair(R"xx("?(\w+)"?\s*=\s*(-?[0-9.]+))xx");
    for (auto it = std::sregex_iterator(controls.begin(), controls.end(), pair);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const double value = std::stod((*it)[2]);
        bool known = true;
        if (name == "enable")
            s.enable = value != 0;
        else if (name == "preset")
            s.preset = static_cast<int32_t>(value);
        else if (name == "preamp")
            s.preamp_db = static_cast<float>(value);
        else {
            known = false;
            // Band names come from the truncated centre frequency, e.g. band 0 becomes g400 and
            // sets gain[0].
            for (uint32_t b = 0; b < 8; ++b)
                if (name == "g" + std::to_string(static_cast<int>(qxeq_band_center_hz(b)))) {
                    s.gain[b] = value;
                    known = true;
                }
        }
        EXPECT_TRUE(known) << "control " << name;
    }
    return s;
}

} // namespace hosts
