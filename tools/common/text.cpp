// Status names, escaped values and the UTF-8 check for the tool's messages and tables.
#include "common/text.h"

#include "qx_common.h"

#include <cstdio>

namespace cli {

namespace {

// The length of the well-formed UTF-8 character at text[at], or 0 when there is none there
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
size_t utf8_length(const std::string &text, size_t at) {
    // Bytes past the end read as 0, which no continuation range accepts, so a sequence cut off by
    // the end of the text yields 0 without reading out of bounds.
    const auto byte = [&](size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned c = byte(at);
    const auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return byte(i) >= lo && byte(i) <= hi;
    };
    if (c < 0x80)
        return 1;
    // C0 and C1 could only start overlong two-byte forms, so valid two-byte leads begin at C2.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(at + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // After E0 the second byte must be A0 or above, which rules out overlong forms; after ED
        // it must be 9F or below, which rules out surrogates, so ED A0 80 gives 0.
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return cont(at + 1, lo, hi) && cont(at + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // F0 needs 90 or above (no overlong forms) and F4 caps at 8F (nothing above U+10FFFF); F5
        // to FF fall through to 0.
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(at + 1, lo, hi) && cont(at + 2) && cont(at + 3) ? 4 : 0;
    }
    return 0;
}

} // namespace

std::string status_name(int32_t status) {
    switch (status) {
    case QX_OK:
        return "OK";
    case QX_ERR_NO_SUCH_PRESET:
        return "ERR_NO_SUCH_PRESET";
    case QX_ERR_NO_SUCH_BAND:
        return "ERR_NO_SUCH_BAND";
    case QX_ERR_NO_SUCH_PROFILE:
        return "ERR_NO_SUCH_PROFILE";
    case QX_ERR_FIELD_INVALID:
        return "ERR_FIELD_INVALID";
    case QX_ERR_UNKNOWN_FIELD:
        return "ERR_UNKNOWN_FIELD";
    case QX_ERR_BAD_SAMPLE_RATE:
        return "ERR_BAD_SAMPLE_RATE";
    case QX_ERR_INVALID_ARG:
        return "ERR_INVALID_ARG";
    case QX_ERR_OOM:
        return "ERR_OOM";
    default:
        // Codes outside the switch keep their number, so -42 gives "status -42".
        return "status " + std::to_string(status);
    }
}

std::string escaped(const std::string &text) {
    std::string r;
    for (size_t at = 0; at < text.size();) {
        const size_t n = utf8_length(text, at);
        const unsigned char c = static_cast<unsigned char>(text[at]);
        char buf[8];
        // Only one bad byte is escaped per step, so the next byte is checked again as a possible
        // lead: E2 followed by 28 gives \xE2 and then "(".
        if (n == 0) {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            r += buf;
            ++at;
            continue;
        }
        if (n == 1) {
            switch (c) {
            case '"':
                r += "\\\"";
                break;
            case '\\':
                r += "\\\\";
                break;
            case '\n':
                r += "\\n";
                break;
            case '\r':
                r += "\\r";
                break;
            case '\t':
                r += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    std::snprintf(buf, sizeof buf, "\\u%04X", c);
                    r += buf;
                } else {
                    r += static_cast<char>(c);
                }
            }
        } else {
            r.append(text, at, n);
        }
        at += n;
    }
    return r;
}

std::string quoted(const std::string &text) { return "\"" + escaped(text) + "\""; }

size_t first_bad_utf8(const std::string &text) {
    for (size_t at = 0; at < text.size();) {
        const size_t n = utf8_length(text, at);
        // The result is the offset of the lead byte of the bad sequence: for "a" followed by C3 it
        // is 1.
        if (n == 0)
            return at;
        at += n;
    }
    return std::string::npos;
}

} // namespace cli
