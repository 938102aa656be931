// The audio the host tests hand to the players and get back: float WAV files, a recording lined
// up with the reference it should equal, the largest difference where it does not, and the
// check of a control change a host made at a frame of its own choosing.
#ifndef QX_TESTS_HOSTS_SIGNALS_H
#define QX_TESTS_HOSTS_SIGNALS_H

#include "lv2/reference.h"

#include <filesystem>
#include <string>

namespace hosts {

using lv2test::eq_settings;
using lv2test::planes;

// Float WAV; more than two channels carry the layout FL FR FC LFE BL BR SL SR in the channel
// mask, the plugin's port order, so no player remixes them. silence frames of zeros follow x.
void write_wav(const std::filesystem::path &p, int rate, const planes &x, size_t silence = 0);
// Empty (with a test failure) when the file is missing or not float.
planes read_wav(const std::filesystem::path &p, int *rate = nullptr);

// The frame of recording where reference starts: the first sample that is not zero in either,
// set against each other. -1 when the recording holds nothing but zeros.
long start_of(const planes &recording, const planes &reference);
// Frames [from, from + length) of x.
planes slice(const planes &x, size_t from, size_t length);
// The largest absolute difference between a and b (infinity when their shapes differ).
double max_difference(const planes &a, const planes &b);

// A control change: where the stream departs from the settings before it, and what the check of
// the fade and the settings after it found.
struct change {
    size_t k = 0;           // the first frame that departs from `before`
    std::string difference; // empty when from k + fade on the stream is the library's
    double fade_step = 0;   // the largest step between neighbouring samples within the fade
    double steady_step = 0; // the largest step in the steady parts before and after
};

// The frames of the cross-fade at rate: 5 ms.
size_t fade_frames(int rate);

// y is x through the plugin with `before`, changed to `after` at some frame. From that frame on,
// the library's stream changes the way a library user changes it: a new preset selects it anew,
// band gains under PS_custom go through qxeq_eq_set_gain, which keeps the filter state.
change find_change(const planes &x, const planes &y, int rate, const eq_settings &before,
                   const eq_settings &after);

// A signal with a tone at 400 Hz in sine and cosine on its first two channels: wherever a change
// falls one channel is near its peak, so a switch without a fade would show as a step.
planes tone_signal(size_t frames, size_t channels, int rate);

} // namespace hosts

#endif // QX_TESTS_HOSTS_SIGNALS_H
