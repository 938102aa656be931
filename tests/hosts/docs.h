// What docs/plugin.md prints for each host, read by the tests that run it: configuration blocks
// are taken from the page as a user copies them, and commands the tests run must appear on it
// word for word, so the page and the tests cannot drift apart.
#ifndef QX_TESTS_HOSTS_DOCS_H
#define QX_TESTS_HOSTS_DOCS_H

#include "signals.h"

#include <string>
#include <vector>

namespace hosts {

// The page's text.
std::string plugin_page();
// The contents of the page's fenced blocks (between ``` lines), in page order.
std::vector<std::string> fenced_blocks(const std::string &page);
// The one block holding every one of the texts; empty, with a test failure, when none or several
// do.
std::string block_with(const std::vector<std::string> &texts);

// The settings a configuration's `control = { "preset" = 12 "g400" = 4 ... }` gives the plugin.
eq_settings controls_of(const std::string &config);

} // namespace hosts

#endif // QX_TESTS_HOSTS_DOCS_H
