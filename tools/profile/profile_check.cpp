// Explaining profile files: the library reports only that an import failed, and imports
// what it can without a word about the rest. yyjson, which the library reads with too, reads
// the same text here with the same strict rules, so that the tool can say where the JSON
// breaks and which members the import leaves out or changes.
#include "profile/profile_check.h"

#include "common/text.h"

#include "qxtp.h"

#include <yyjson.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace cli {

namespace {

// Frees the yyjson document when the holder leaves scope, so every early return in json_problem
// and import_changes releases what it read.
struct doc_closer {
    yyjson_doc *doc;
    ~doc_closer() { yyjson_doc_free(doc); }
};

// Folds ASCII letters to lower case. The cast to unsigned char keeps bytes above 0x7F out of
// std::tolower's undefined negative range.
std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Levenshtein distance kept in one row: row[j] is the cost of turning the first i characters of a
// into the first j of b. For example, "Bitrat" against "Bitrate" gives 1, one insertion.
size_t edit_distance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // diagonal carries the previous row's row[j-1] before it is overwritten, which is the cost
        // of a match or substitution.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Turns a byte offset into "line L, column C" for messages. pos is clamped to the text's size so
// an error reported at the very end can still be located. When yyjson cannot locate it, the
// 1-based byte number is given instead.
std::string where(const std::string &text, size_t pos) {
    size_t line = 0, col = 0, chr = 0;
    if (!yyjson_locate_pos(text.data(), text.size(), std::min(pos, text.size()), &line, &col, &chr))
        return "byte " + std::to_string(pos + 1);
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// Names a JSON value's kind for messages. Reals are tested before the final case, so anything not
// matched above is reported as an integer.
const char *kind_of(yyjson_val *v) {
    if (yyjson_is_null(v))
        return "null";
    if (yyjson_is_arr(v))
        return "an array";
    if (yyjson_is_obj(v))
        return "an object";
    if (yyjson_is_real(v))
        return "a real number";
    if (yyjson_is_str(v))
        return "a string";
    if (yyjson_is_bool(v))
        return "a boolean";
    return "an integer";
}

// The value as compact JSON text, or "?" when writing fails. The buffer yyjson allocates is freed
// here.
std::string json_text(yyjson_val *v) {
    char *s = yyjson_val_write(v, 0, nullptr);
    std::string r = s ? s : "?";
    std::free(s);
    return r;
}

// The whole-number meaning of an int field's JSON value, as the library reads it: an integer,
// or a string of optional blanks, an optional sign and digits.
bool int_meaning(yyjson_val *v, long long &out) {
    // A uint above 2^63-1 does not fit a long long: the cast still fills out, but the result is
    // false.
    if (yyjson_is_int(v)) {
        out = yyjson_is_sint(v) ? yyjson_get_sint(v) : static_cast<long long>(yyjson_get_uint(v));
        return !(yyjson_is_uint(v) && yyjson_get_uint(v) > 0x7FFFFFFFFFFFFFFFull);
    }
    if (!yyjson_is_str(v))
        return false;
    const char *s = yyjson_get_str(v);
    char *end = nullptr;
    // errno is cleared so that an ERANGE from strtoll can be told apart from an earlier error.
    errno = 0;
    out = std::strtoll(s, &end, 10);
    // A result needs at least one digit and nothing after it. For example, " -5" gives -5 and
    // true, while "12x" and "" give false.
    return end != s && *end == '\0' && errno == 0;
}

// Reads an integer from the exported profile as a signed value, whichever integer kind yyjson gave
// it.
long long int_of(yyjson_val *v) {
    return yyjson_is_uint(v) ? static_cast<long long>(yyjson_get_uint(v)) : yyjson_get_sint(v);
}

// Accepts a JSON boolean, or a string or non-negative integer whose text is one of the six
// spellings below. For example, 1 becomes "1" and means true; 2 and -1 mean nothing.
bool bool_meaning(yyjson_val *v, bool &out) {
    if (yyjson_is_bool(v)) {
        out = yyjson_get_bool(v);
        return true;
    }
    std::string t;
    if (yyjson_is_str(v))
        t = yyjson_get_str(v);
    else if (yyjson_is_uint(v))
        t = std::to_string(yyjson_get_uint(v));
    else
        return false;
    if (t == "true" || t == "True" || t == "1")
        return out = true, true;
    if (t == "false" || t == "False" || t == "0")
        return out = false, true;
    return false;
}

// The text an import stores for a string, integer or boolean member.
std::string stored_text(yyjson_val *v) {
    if (yyjson_is_str(v))
        return std::string(yyjson_get_str(v), yyjson_get_len(v));
    return json_text(v);
}

} // namespace

// A case-insensitive exact match wins at once, spelt as the library spells it. Otherwise the
// nearest field within 2 edits is returned, and on a tie the earlier field in table order. The
// result is "" when nothing is that close.
std::string closest_field(const std::string &name) {
    std::string best;
    size_t best_distance = 3;
    for (uint32_t i = 0; i < static_cast<uint32_t>(qxtp_profile_field_count()); ++i) {
        const std::string f = qxtp_profile_field_name(i);
        if (lower(f) == lower(name))
            return f;
        const size_t d = edit_distance(lower(f), lower(name));
        if (d < best_distance) {
            best_distance = d;
            best = f;
        }
    }
    return best;
}

std::string json_problem(const std::string &text) {
    // Tested before the UTF-8 check, since a byte-order mark is valid UTF-8 yet not allowed at the
    // start of JSON.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return "it starts with a byte-order mark (bytes EF BB BF), which JSON text must not have";
    const size_t bad = first_bad_utf8(text);
    if (bad != std::string::npos) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[bad]));
        return "byte " + std::to_string(bad + 1) + " (" + byte + ", " + where(text, bad) +
               ") is not UTF-8, which JSON text must be";
    }
    // Empty text and text of only blanks both count as empty.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return "it is empty: a profile is a JSON object such as {\"ProfileName\":\"Phone\"}";
    yyjson_read_err err{};
    const doc_closer d{
        yyjson_read_opts(const_cast<char *>(text.data()), text.size(), 0, nullptr, &err)};
    // err.pos is the byte offset of the failure, which where() turns into a line and column.
    if (!d.doc) {
        std::string why = err.msg ? err.msg : "unreadable";
        if (err.code == YYJSON_READ_ERROR_UNEXPECTED_END)
            why += ": the text ends before its last object, array or string is closed";
        return "not valid JSON: " + where(text, err.pos) + ": " + why;
    }
    yyjson_val *root = yyjson_doc_get_root(d.doc);
    if (!yyjson_is_obj(root))
        return std::string("its JSON root is ") + kind_of(root) +
               ", not an object such as {\"ProfileName\":\"Phone\"}";
    // The text is a well-formed JSON object, yet the import still failed; no finer reason is found
    // here.
    return "the library refused it";
}

// Compares the original text with the library's export of profile id, member by member in file
// order. This order is what lets duplicate members be seen. An empty list comes back when the
// text's root is not an object.
std::vector<std::string> import_changes(const std::string &text, int32_t id, bool with_invalid) {
    std::vector<std::string> lines;
    const doc_closer in{yyjson_read(text.data(), text.size(), 0)};
    const char *exported = qxtp_profile_to_json(id);
    const doc_closer out{exported ? yyjson_read(exported, std::strlen(exported), 0) : nullptr};
    yyjson_val *root = yyjson_doc_get_root(in.doc), *back = yyjson_doc_get_root(out.doc);
    if (!yyjson_is_obj(root))
        return lines;
    std::set<std::string> seen;
    yyjson_obj_iter iter = yyjson_obj_iter_with(root);
    while (yyjson_val *key = yyjson_obj_iter_next(&iter)) {
        const std::string name(yyjson_get_str(key), yyjson_get_len(key));
        yyjson_val *value = yyjson_obj_iter_get_val(key);
        const std::string shown = "\"" + escaped(name) + "\"";
        // FileType is handled before name matching. It is reported unless it is a string equal to
        // the type the library derives.
        if (name == "FileType") {
            const char *derived = qxtp_profile_file_type(id);
            if (!yyjson_is_str(value) || !derived || stored_text(value) != derived)
                lines.push_back(shown + " " + json_text(value) +
                                " is ignored: the file type follows from FormatCreator (" +
                                quoted(derived ? derived : "") + ")");
            continue;
        }
        // A name that differs only in case also lands here. For example, "audiobitrate" is
        // reported with "AudioBitrate" suggested.
        const std::string field = closest_field(name);
        if (field != name) {
            lines.push_back("member " + shown + " is ignored: no field has that name" +
                            (field.empty() ? "" : " (did you mean \"" + field + "\"?)"));
            continue;
        }
        // Only names of real fields reach this set, so the first occurrence is the one compared
        // and every later one is reported.
        if (!seen.insert(name).second) {
            lines.push_back("a second " + shown + " member is ignored: the first one counts");
            continue;
        }
        // now_text is "?" when the export has no such member.
        yyjson_val *now = yyjson_obj_get(back, name.c_str());
        const std::string now_text = now ? json_text(now) : "?";
        // Reals, nulls, arrays and objects are not imported; the message shows the value the
        // export holds instead.
        if (!yyjson_is_str(value) && !yyjson_is_int(value) && !yyjson_is_bool(value)) {
            lines.push_back(name + " " + json_text(value) + " is not imported (" + kind_of(value) +
                            "; the library takes strings, integers and booleans): it becomes " +
                            now_text);
            continue;
        }
        long long n = 0;
        bool b = false;
        // These fields are left to the callers that already list invalid fields.
        if (!with_invalid && !qxtp_profile_field_valid(id, name.c_str()))
            continue;
        // The exported value's JSON type decides how the comparison is made. For example, "042"
        // for an int field means 42, so no line is added when the export also holds 42.
        if (yyjson_is_int(now)) {
            if (!int_meaning(value, n) || n != int_of(now))
                lines.push_back(name + " " + json_text(value) + " becomes " + now_text +
                                ": it is not a whole number from -2147483648 to 2147483647");
        } else if (yyjson_is_bool(now)) {
            if (!bool_meaning(value, b) || b != yyjson_get_bool(now))
                lines.push_back(name + " " + json_text(value) + " becomes " + now_text +
                                ": a bool is true, false, True, False, 1 or 0");
        } else if (const char *stored = qxtp_profile_get(id, name.c_str())) {
            const std::string given = stored_text(value);
            if (given.find('\0') != std::string::npos)
                lines.push_back(name + " is cut at its NUL character (\\u0000): it becomes " +
                                quoted(stored));
            else if (given != stored)
                lines.push_back(name + " is cut to 127 bytes: it becomes " + quoted(stored));
        }
    }
    return lines;
}

} // namespace cli
