// A command-line option that may be repeated, one value per occurrence, so that it never
// swallows the positional arguments after it (--gain 0=3 IN OUT).
#ifndef QX_TOOLS_COMMON_REPEATED_OPTION_H
#define QX_TOOLS_COMMON_REPEATED_OPTION_H

#include <CLI/CLI.hpp>

#include <string>

namespace cli {

template <class T>
CLI::Option *repeated(CLI::App *app, const std::string &name, T &values, const std::string &help) {
    return app->add_option(name, values, help)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
}

} // namespace cli

#endif // QX_TOOLS_COMMON_REPEATED_OPTION_H
