// Equaliser settings from the command line, for the eq, response and transcode commands (and
// fit's automatic preamp): --preset, --gain and --preamp turned into the library's default
// equaliser's settings, and the list of presets and bands their help ends with.
#ifndef QX_TOOLS_COMMON_EQ_SETTINGS_H
#define QX_TOOLS_COMMON_EQ_SETTINGS_H

#include <string>

namespace cli {

// Select a preset by name; an unknown name is a usage error.
void apply_preset(const std::string &name);

// Apply one "BAND=DB" setting. BAND is a band index 0..7 or a band's centre frequency in Hz
// ("1500=-3"); DB a finite number of dB. A gain outside +-24 dB is clamped by the library;
// the tool warns with the value the band got.
void apply_gain(const std::string &setting);

// --preamp's value in dB: 0 for "", automatic_preamp_db of the settings in force for "auto",
// else a finite number within +-60; anything else is a usage
// error.
double preamp_gain_db(const std::string &text);
// The preamp that keeps a full-scale signal from clipping under settings whose response peaks
// at peak_db (qxeq_peak_db): 0 when the peak is not above 0 dB, else the negated peak less the
// 0.01 dB by which the peak may fall short of the true maximum.
double automatic_preamp_db(double peak_db);

// The presets' names and the bands' numbers and centres, for the end of a command's help.
std::string preset_list();

} // namespace cli

#endif // QX_TOOLS_COMMON_EQ_SETTINGS_H
