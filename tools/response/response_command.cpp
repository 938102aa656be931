// The response and presets commands: the equaliser's combined response for one or more
// settings, as a table or an SVG plot, and the preset table itself.
#include "response/response_command.h"

#include "common/atomic_output.h"
#include "common/eq_settings.h"
#include "common/messages.h"
#include "common/repeated_option.h"
#include "common/svg.h"
#include "common/text.h"

#include "qxeq.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace cli {

namespace {

constexpr int k_table_points = 31; // ten per decade over 20 Hz..20 kHz
constexpr int k_plot_points = 400;

std::string format(const char *fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Log-spaced frequencies over the audible range, stopping at half the sample rate.
std::vector<double> frequencies(int rate, int n) {
    // The top is 20 kHz or half the sample rate, whichever is lower; the bottom is 20 Hz unless
    // the top is 200 Hz or less, when it sits three decades below the top (rate 300 gives 150 Hz
    // and 0.15 Hz).
    double hi = std::min(20000.0, rate / 2.0);
    double lo = hi > 200.0 ? 20.0 : hi / 1000.0;
    std::vector<double> hz(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        hz[static_cast<size_t>(i)] = lo * std::pow(hi / lo, static_cast<double>(i) / (n - 1));
    // Pins the last point to the top exactly, whatever rounding pow leaves.
    hz.back() = hi;
    return hz;
}

// The equaliser's current setting as a curve over the plot's frequencies.
response_curve sample(const std::string &name, const response_plot &p) {
    response_curve c;
    c.name = name;
    for (double f : p.hz)
        c.db.push_back(qxeq_response_db(f));
    for (uint32_t b = 0; b < 8; ++b) {
        c.gain[b] = qxeq_get_gain(b);
        c.centre_db[b] = qxeq_response_db(p.centre[b]);
    }
    return c;
}

std::string pad_left(const std::string &s, size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string table(const response_plot &p) {
    std::vector<size_t> width;
    for (const auto &c : p.curves)
        width.push_back(std::max<size_t>(10, c.name.size() + 2));
    std::string t = "Response in dB at " + std::to_string(p.rate) + " Hz\n" + pad_left("Hz", 11);
    for (size_t k = 0; k < p.curves.size(); ++k)
        t += pad_left(p.curves[k].name, width[k]);
    t += "\n";
    for (size_t i = 0; i < p.hz.size(); ++i) {
        t += pad_left(format("%.2f", p.hz[i]), 11);
        for (size_t k = 0; k < p.curves.size(); ++k)
            t += pad_left(format("%.3f", p.curves[k].db[i]), width[k]);
        t += "\n";
    }
    t += "\nAt the band centres\n" + pad_left("band", 5) + pad_left("Hz", 11);
    for (size_t k = 0; k < p.curves.size(); ++k)
        t += pad_left(p.curves[k].name, width[k]);
    t += "\n";
    for (size_t b = 0; b < 8; ++b) {
        t += pad_left(std::to_string(b), 5) + pad_left(format("%.2f", p.centre[b]), 11);
        for (size_t k = 0; k < p.curves.size(); ++k)
            t += pad_left(format("%.3f", p.curves[k].centre_db[b]), width[k]);
        t += "\n";
    }
    return t;
}

} // namespace

CLI::App *add_response_command(CLI::App &app, response_options &o) {
    auto *c =
        app.add_subcommand("response", "Print the equaliser's response in dB, or plot it as SVG.");
    auto *preset =
        repeated(c, "--preset", o.presets, "preset to show; repeat to compare presets in one plot");
    repeated(c, "--gain", o.gains, "set a band's gain, BAND=DB (repeatable)")
        ->type_name("BAND=DB")
        ->excludes(preset);
    c->add_option("--rate", o.rate, "sample rate in Hz, 1..384000")->capture_default_str();
    c->add_option("--svg", o.svg,
                  "write an SVG plot to FILE (- for standard output) "
                  "instead of printing a table")
        ->type_name("FILE");
    c->add_option("--points", o.points,
                  "number of log-spaced frequencies (default 31 in a table, 400 in a plot)")
        ->check(CLI::Range(2, 100000));
    c->footer(preset_list);
    return c;
}

void run_response(const response_options &o) {
    // The rate is set before anything is sampled, since the band centres and every response value
    // below are read at that rate.
    const int32_t rc = qxeq_set_sample_rate(o.rate);
    if (rc != QX_OK)
        throw usage_error("--rate " + std::to_string(o.rate) +
                          ": the sample rate must be 1 to 384000 Hz (" + status_name(rc) + ")");
    response_plot p;
    p.rate = o.rate;
    p.hz = frequencies(o.rate,
                       o.points > 0 ? o.points : (o.svg.empty() ? k_table_points : k_plot_points));
    for (uint32_t b = 0; b < 8; ++b)
        p.centre[b] = qxeq_band_center_hz(b);

    auto add = [&](const std::string &name) { p.curves.push_back(sample(name, p)); };
    // Each preset is applied and then sampled at once, so each curve holds the state just after
    // its own preset.
    for (const auto &name : o.presets) {
        apply_preset(name);
        add(name);
    }
    // --gain excludes --preset, so gains act on the equaliser's state as it stands; all of them
    // are applied before the single curve is taken, which carries the name of preset 1.
    if (!o.gains.empty()) {
        for (const auto &g : o.gains)
            apply_gain(g);
        add(qxeq_preset_name(1));
    }
    // With neither option given, the current state is sampled without applying anything and
    // labelled with preset 0's name.
    if (p.curves.empty())
        add(qxeq_preset_name(0));

    // A table always goes to standard output; a plot goes to the --svg file, which may itself be
    // "-".
    if (o.svg.empty())
        write_text("-", table(p));
    else
        write_text(o.svg, render_svg(p));
}

CLI::App *add_presets_command(CLI::App &app) {
    return app.add_subcommand("presets", "List the sixteen presets with their band gains.");
}

void run_presets() {
    // The heading is 17 characters wide, the same as the name column below it.
    std::string t = "preset           ";
    for (uint32_t b = 0; b < static_cast<uint32_t>(qxeq_band_count()); ++b)
        t += pad_left(format("%.0f", qxeq_band_center_hz(b)), 7);
    t += "  Hz\n";
    for (uint32_t i = 0; i < static_cast<uint32_t>(qxeq_preset_count()); ++i) {
        std::string name = qxeq_preset_name(i);
        // Names shorter than 17 are padded out to 17; a longer name gets one space, so the gains
        // stay separated even though the columns shift.
        t += name + std::string(name.size() < 17 ? 17 - name.size() : 1, ' ');
        for (uint32_t b = 0; b < static_cast<uint32_t>(qxeq_band_count()); ++b)
            t += pad_left(format("%.1f", qxeq_preset_gain(i, b)), 7);
        t += "  dB\n";
    }
    write_text("-", t);
}

} // namespace cli
