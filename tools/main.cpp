// playback-profile: equalise audio files, plot the equaliser's response and manage transcode
// profiles from the command line, through the library's public interface only. This file wires
// the commands (each sets up its own options in its folder) to CLI11 and turns failures into
// one line on stderr and an exit status: 0 success, 1 a failure the message explains, 2 a
// command line that does not parse.
#include "common/messages.h"
#include "eq/eq_command.h"
#include "fit/fit_command.h"
#include "profile/profile_command.h"
#include "response/response_command.h"
#include "transcode/transcode_command.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char **argv) {
    CLI::App app{"Equalise audio files, plot the equaliser's response and manage transcode "
                 "profiles.",
                 "playback-profile"};
    app.set_version_flag("--version", std::string("playback-profile ") + QX_VERSION);
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return std::string("playback-profile: ") + e.what() + " (see --help)\n";
    });

    cli::eq_options eq;
    auto *eq_cmd = cli::add_eq_command(app, eq);
    cli::response_options resp;
    auto *resp_cmd = cli::add_response_command(app, resp);
    auto *presets_cmd = cli::add_presets_command(app);
    cli::fit_options fit;
    auto *fit_cmd = cli::add_fit_command(app, fit);
    cli::profile_options prof;
    auto *prof_cmd = cli::add_profile_command(app, prof);
    cli::transcode_options tc;
    auto *tc_cmd = cli::add_transcode_command(app, tc);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // A word where a subcommand belongs: CLI11 calls it an unexpected argument or a missing
        // subcommand; name it for what it is.
        for (const CLI::App *parent :
             {static_cast<const CLI::App *>(&app), static_cast<const CLI::App *>(prof_cmd)}) {
            if (parent != &app && !parent->parsed())
                continue;
            bool chosen = false;
            for (const CLI::App *sub : parent->get_subcommands({}))
                chosen = chosen || sub->parsed();
            const auto extra = parent->remaining();
            if (chosen || extra.empty() || extra.front().rfind('-', 0) == 0)
                continue;
            std::string names;
            for (const CLI::App *sub : parent->get_subcommands({}))
                names += (names.empty() ? "" : ", ") + sub->get_name();
            std::fprintf(stderr, "playback-profile: unknown subcommand '%s'%s: %s (see --help)\n",
                         extra.front().c_str(),
                         parent == &app ? "" : (" of '" + parent->get_name() + "'").c_str(),
                         names.c_str());
            return 2;
        }
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }

    if (app.get_subcommands().empty()) {
        std::fputs("playback-profile: a subcommand is required: eq, response, presets, fit, "
                   "profile or transcode (see --help)\n",
                   stderr);
        return 2;
    }
    try {
        if (*eq_cmd) {
            cli::run_eq(eq);
        } else if (*resp_cmd) {
            cli::run_response(resp);
        } else if (*fit_cmd) {
            cli::run_fit(fit);
        } else if (*presets_cmd) {
            cli::run_presets();
        } else if (*prof_cmd) {
            return cli::run_profile(*prof_cmd, prof);
        } else if (*tc_cmd) {
            return cli::run_transcode(tc);
        }
    } catch (const cli::usage_error &e) {
        std::fprintf(stderr, "playback-profile: %s\n", e.what());
        return 2;
    } catch (const cli::error &e) {
        std::fprintf(stderr, "playback-profile: %s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "playback-profile: %s\n", e.what());
        return 1;
    }
    return 0;
}
