// The fit command: read a target curve, let the library find the eight gains closest to it,
// and print them as eq arguments with the level, the RMS shape error and the automatic preamp,
// as text or JSON, optionally plotting target and fit together. Every number printed describes
// the gains as printed, rounded to 0.01 dB, so that what eq is given is what was reported.
#include "fit/fit_command.h"

#include "common/atomic_output.h"
#include "common/eq_settings.h"
#include "common/messages.h"
#include "common/svg.h"
#include "fit/target_curve.h"

#include "qxeq.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace cli {

namespace {

// The number of points on the plot's even log grid, before the target's own frequencies are merged
// in.
constexpr int k_plot_points = 400;

// Formats one double with a printf format. snprintf cuts off anything longer than the 63
// characters the buffer holds.
std::string format(const char *fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// A gain as printed, two decimals, never "-0.00".
std::string gain_text(double g) {
    // Rounding a small negative such as -0.004 gives "-0.00". Mapping that to "0.00" keeps a
    // negative zero out of the eq arguments and the reports.
    const std::string s = format("%.2f", g);
    return s == "-0.00" ? "0.00" : s;
}

// Each gain is stored as read back from its printed text, so every other field describes the
// settings that eq would be given.
struct fit_summary {
    double gains[8]; // as printed
    double level, rms, peak, peak_hz, preamp;
};

// The level, error and peak of the printed gains, from the library's own response.
fit_summary summarise(const target_curve &t, const double (&fitted)[8]) {
    // The braces zero every field, and the loops below add into level and rms.
    fit_summary s{};
    for (uint32_t b = 0; b < 8; ++b) {
        // Printing the gain and parsing it back rounds it to 0.01 dB, exactly as the report shows
        // it: 3.456 becomes 3.46. The library is then set to these rounded gains, so every
        // response read below is the response of them.
        s.gains[b] = std::strtod(gain_text(fitted[b]).c_str(), nullptr);
        if (qxeq_set_gain(b, s.gains[b]) != QX_OK)
            throw error(std::string("cannot set the fitted gains: ") + qxeq_last_error());
    }
    // level is the mean of target minus response over the points. Adding it to the response makes
    // the response match the target on average.
    const double n = static_cast<double>(t.hz.size());
    for (size_t i = 0; i < t.hz.size(); ++i)
        s.level += (t.db[i] - qxeq_response_db(t.hz[i])) / n;
    // rms is the root mean square of what is left once the level is added, so a constant offset
    // between target and response does not count as error.
    for (size_t i = 0; i < t.hz.size(); ++i) {
        const double e = qxeq_response_db(t.hz[i]) + s.level - t.db[i];
        s.rms += e * e / n;
    }
    s.rms = std::sqrt(s.rms);
    // qxeq_peak_db also stores the frequency of the peak in peak_hz. The preamp is derived from
    // the peak value alone.
    s.peak = qxeq_peak_db(&s.peak_hz);
    s.preamp = automatic_preamp_db(s.peak);
    return s;
}

// Builds "--gain <centre>=<gain>" for each of the 8 bands, separated by spaces. Centres are
// rounded to whole Hz and gains are written as printed, so the string can be pasted straight into
// eq.
std::string eq_args(const fit_summary &s) {
    std::string a;
    for (uint32_t b = 0; b < 8; ++b)
        a += std::string(b ? " " : "") + "--gain " + format("%.0f", qxeq_band_center_hz(b)) + "=" +
             gain_text(s.gains[b]);
    return a;
}

// Three lines: the eq arguments, the level, and the rms error with the point count and the
// detected format, followed by the preamp with its peak and the peak's frequency.
std::string text_report(const target_curve &t, const fit_summary &s) {
    return eq_args(s) + "\n" + "level: " + format("%.2f", s.level) + " dB\n" +
           "rms error: " + format("%.3f", s.rms) + " dB over " + std::to_string(t.hz.size()) +
           " points (" + t.format + ")\n" + "preamp: " + format("%.2f", s.preamp) + " dB (peak " +
           format("%+.2f", s.peak) + " dB at " + format("%.0f", s.peak_hz) + " Hz)\n";
}

// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string &s) {
    std::string r = "\"";
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The sequence length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2,
        // 1110xxxx gives 3 and 11110xxx gives 4. Any other lead byte, such as a stray continuation
        // byte, gives 0.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Every byte after the lead byte must have the form 10xxxxxx. A sequence that is short or
        // broken falls back to 0, so only its lead byte is replaced, and scanning resumes at the
        // next byte.
        for (size_t k = 1; len && k < len; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                len = 0;
        if (len == 0) {
            r += "\xEF\xBF\xBD";
            ++i;
        } else if (c == '"' || c == '\\') {
            r += std::string("\\") + static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            r += buf;
            ++i;
        } else {
            r += s.substr(i, len);
            i += len;
        }
    }
    return r + "\"";
}

std::string json_report(const target_curve &t, const fit_summary &s, const fit_options &o) {
    // One line of JSON holding the input's format and point count, the options, each band's centre
    // and printed gain, the eq arguments as a single string, and the summary at four decimals.
    std::string j = "{\"format\":" + json_string(t.format) +
                    ",\"points\":" + std::to_string(t.hz.size()) +
                    ",\"rate\":" + std::to_string(o.rate) +
                    ",\"smoothness\":" + format("%.17g", o.smoothness) + ",\"gains\":[";
    for (uint32_t b = 0; b < 8; ++b)
        j += std::string(b ? "," : "") + "{\"band\":" + std::to_string(b) +
             ",\"hz\":" + format("%.0f", qxeq_band_center_hz(b)) +
             ",\"db\":" + gain_text(s.gains[b]) + "}";
    // Comparing preamp with 0 also matches a negative zero and replaces it with 0.0, so "-0.0000"
    // is never printed.
    j += "],\"eq_args\":" + json_string(eq_args(s)) + ",\"level_db\":" + format("%.4f", s.level) +
         ",\"rms_error_db\":" + format("%.4f", s.rms) + ",\"peak_db\":" + format("%.4f", s.peak) +
         ",\"peak_hz\":" + format("%.1f", s.peak_hz) +
         ",\"preamp_db\":" + format("%.4f", s.preamp == 0 ? 0.0 : s.preamp) + "}\n";
    return j;
}

// Target (less the level, so that it lies over the fit) and fitted response over the
// target's range: its own points and an even log grid, the target joined by straight lines
// on the log axis between its points.
std::string plot(const target_curve &t, const fit_summary &s, int rate) {
    // Sorts indices rather than the points themselves, so each hz stays paired with its db. The
    // stable sort keeps equal frequencies in the order they were read.
    std::vector<size_t> order(t.hz.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return t.hz[a] < t.hz[b]; });
    std::vector<double> hz, db; // sorted, repeats averaged
    for (size_t k = 0; k < order.size();) {
        size_t m = k;
        double sum = 0;
        // A run of equal frequencies collapses into one point holding their mean dB. Without this,
        // the interpolation below could face two neighbours at the same frequency and divide by
        // log(1) = 0.
        while (m < order.size() && t.hz[order[m]] == t.hz[order[k]])
            sum += t.db[order[m++]];
        hz.push_back(t.hz[order[k]]);
        db.push_back(sum / static_cast<double>(m - k));
        k = m;
    }
    // run_fit refuses an empty target before plotting, so hz holds at least one point and front
    // and back exist.
    double lo = hz.front(), hi = hz.back();
    // A target with a single frequency has no range of its own. The plot then spans from an octave
    // below it to an octave above, capped at half the rate: 1000 Hz at 44100 gives 500 to 2000 Hz.
    if (lo == hi)
        lo /= 2, hi = std::min(hi * 2, rate / 2.0);
    response_plot p;
    p.rate = rate;
    // An even log grid from lo to hi inclusive: i = 0 gives lo and i = 399 gives hi.
    for (int i = 0; i < k_plot_points; ++i)
        p.hz.push_back(lo * std::pow(hi / lo, static_cast<double>(i) / (k_plot_points - 1)));
    // Merging in the target's own frequencies, then sorting and removing exact duplicates, makes
    // the plotted target pass through each of its points.
    p.hz.insert(p.hz.end(), hz.begin(), hz.end());
    std::sort(p.hz.begin(), p.hz.end());
    p.hz.erase(std::unique(p.hz.begin(), p.hz.end()), p.hz.end());
    for (uint32_t b = 0; b < 8; ++b)
        p.centre[b] = qxeq_band_center_hz(b);

    response_curve target, fit;
    target.name = "target, level " + format("%.2f", s.level) + " dB removed";
    target.markers = false;
    fit.name = "fitted response, rms error " + format("%.2f", s.rms) + " dB";
    for (double f : p.hz) {
        // lower_bound finds the first target point at or above f. Below the first point and above
        // the last, the target is held flat at its end values.
        const size_t j =
            static_cast<size_t>(std::lower_bound(hz.begin(), hz.end(), f) - hz.begin());
        double v;
        if (j == 0)
            v = db.front();
        else if (j == hz.size())
            v = db.back();
        else {
            // u is f's position between its two neighbours on a log axis, 0 at hz[j-1] and 1 at
            // hz[j]. For example, f = 200 between 100 and 400 gives u = log 2 / log 4 = 0.5,
            // halfway between the two dB values.
            const double u = std::log(f / hz[j - 1]) / std::log(hz[j] / hz[j - 1]);
            v = db[j - 1] + u * (db[j] - db[j - 1]);
        }
        // Subtracting the level lays the target over the fitted response, the same offset removed
        // when rms was measured.
        target.db.push_back(v - s.level);
        fit.db.push_back(qxeq_response_db(f));
    }
    for (uint32_t b = 0; b < 8; ++b) {
        fit.gain[b] = s.gains[b];
        // The response at each band centre, so the band markers sit on the fitted curve.
        fit.centre_db[b] = qxeq_response_db(p.centre[b]);
    }
    p.curves = {target, fit};
    return render_svg(p);
}

// The formats fit reads, with an example line of each, for its help text.
std::string fit_formats() {
    // Help text only. Its list of accepted formats and separators follows what parse_target
    // accepts.
    return "Target formats ('#' comments, blank lines, CR LF and decimal commas accepted):\n"
           "  GraphicEQ: 20 -1.5; 25 -1.2; 31.5 -0.8; ...\n"
           "  Preamp: -6 dB / Filter 1: ON PK Fc 105 Hz Gain 5.5 dB Q 0.7 (also LSC, HSC),\n"
           "    evaluated every 1/24 octave from 20 Hz to 20 kHz\n"
           "  a header such as frequency,raw,equalization, then rows (--column picks one)\n"
           "  two columns of Hz and dB, separated by spaces, tabs, ';' or ','\n"
           "Points at or above half the rate are left out.";
}

} // namespace

// Registers the fit subcommand and binds each option to a field of o, so the parsed values land in
// o for run_fit. Returns the subcommand.
CLI::App *add_fit_command(CLI::App &app, fit_options &o) {
    auto *c = app.add_subcommand(
        "fit", "Fit the eight gains to a target or correction curve and print them as eq "
               "arguments, with the level, the RMS shape error and the automatic preamp.");
    c->add_option("TARGET", o.target,
                  "target curve, - for standard input: a GraphicEQ line, a ParametricEQ "
                  "filter list, a CSV table with a header, or two columns of Hz and dB")
        ->required();
    // capture_default_str puts the defaults from fit_options, 44100 and 0.01, into the help.
    c->add_option("--rate", o.rate, "sample rate in Hz, 1..384000")->capture_default_str();
    c->add_option("--smoothness", o.smoothness,
                  "weight of the penalty on large gains; 0 gives the pure least squares")
        ->capture_default_str();
    c->add_option("--column", o.column,
                  "the dB column of a CSV table with a header, e.g. equalization");
    c->add_option("--svg", o.svg,
                  "also plot target and fit as SVG to FILE (- for standard output, which "
                  "moves the report to standard error)")
        ->type_name("FILE");
    c->add_flag("--json", o.json, "print the result as JSON");
    c->footer(fit_formats);
    return c;
}

// Published curves are a few hundred points; a larger input is not one.
constexpr size_t k_max_target_bytes = 16 << 20;

// Setting the rate in the library first refuses a bad --rate before any file is read. The same
// rate then drives parse_target, the filtering below and the fit.
void run_fit(const fit_options &o) {
    if (qxeq_set_sample_rate(o.rate) != QX_OK)
        throw error("--rate " + std::to_string(o.rate) + ": outside 1..384000 Hz (" +
                    qxeq_last_error() + ")");
    // isfinite catches NaN and infinity; a NaN would pass the < 0 test alone.
    if (!std::isfinite(o.smoothness) || o.smoothness < 0)
        throw error("--smoothness " + format("%g", o.smoothness) + ": must be a number >= 0");
    target_curve t = parse_target(read_text(o.target, k_max_target_bytes, "a target curve"),
                                  display_name(o.target), o.column, o.rate);

    // The equaliser cannot touch what lies at or above half the rate: such points are left out.
    target_curve kept{t.format, {}, {}};
    // 2 * hz < rate keeps only points strictly below half the rate: at 44100 a point at 22050 Hz
    // is left out.
    for (size_t i = 0; i < t.hz.size(); ++i)
        if (2 * t.hz[i] < o.rate) {
            kept.hz.push_back(t.hz[i]);
            kept.db.push_back(t.db[i]);
        }
    if (kept.hz.empty())
        throw error(display_name(o.target) + ": no point lies below half the rate (--rate " +
                    std::to_string(o.rate) + ")");
    if (kept.hz.size() < t.hz.size())
        std::fprintf(stderr,
                     "playback-profile: warning: %zu of %zu points lie at or above half the "
                     "rate (%g Hz) and are left out\n",
                     t.hz.size() - kept.hz.size(), t.hz.size(), o.rate / 2.0);
    // The point limit is checked after the points above half the rate are dropped, so only the
    // points the fit receives count toward it.
    if (kept.hz.size() > QXEQ_FIT_MAX_POINTS)
        throw error(display_name(o.target) + " has " + std::to_string(kept.hz.size()) +
                    " points; the fit takes at most " + std::to_string(QXEQ_FIT_MAX_POINTS));

    double gains[8], level = 0, rms = 0;
    // The fit also returns its own level and rms. The summary recomputes both from the rounded
    // gains, so the report describes what eq will run with.
    const int32_t rc =
        qxeq_fit_gains(kept.hz.data(), kept.db.data(), static_cast<int32_t>(kept.hz.size()), o.rate,
                       o.smoothness, gains, &level, &rms);
    if (rc != QX_OK)
        throw error("the fit refused the target (status " + std::to_string(rc) + ")");
    const fit_summary s = summarise(kept, gains);

    // The report is built before the plot is written. When the SVG goes to standard output, the
    // report is sent to standard error so the two outputs do not mix.
    const std::string report = o.json ? json_report(kept, s, o) : text_report(kept, s);
    if (!o.svg.empty())
        write_text(o.svg, plot(kept, s, o.rate));
    if (o.svg == "-")
        std::fputs(report.c_str(), stderr); // standard output carries the plot
    else
        write_text("-", report);
}

} // namespace cli
