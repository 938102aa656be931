// Writes the bundle's manifest, plugin description (eq.ttl) and presets (presets.ttl) into a
// folder at build time, from the port table and the library itself, so the band symbols, the preset
// names, their indices and their gains hosts read are exactly the ones the plugin applies.
#include "ports.h"

#include "qxeq.h"

#include <cstdio>
#include <string>

using namespace qxlv2;

namespace {

// Every Turtle file written here begins with these prefixes, since each document must declare the
// prefixes it uses; the blank line after the last one separates them from the first subject.
constexpr const char *k_prefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                   "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                   "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                   "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                   "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                   "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                   "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                   "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// Each plugin points at this project through lv2:project, and write_plugins describes it once at
// the head of eq.ttl.
constexpr const char *k_project = "urn:playback-profile:project";
constexpr const char *k_licence = "http://opensource.org/licenses/mit";

// The group declarations, pg:mainInput/pg:mainOutput and each audio port's pg:group all come from
// this one function, so they always name the same URI: for a fragment f and dir "in" it gives
// k_uri_base + "#f_in".
std::string group_uri(const variant &v, const char *dir) {
    return std::string(k_uri_base) + "#" + v.fragment + "_" + dir;
}

// Opens with "] , [", which closes the port before it, so it must follow a port that is already
// open. It leaves its own bracket open for the next port or for write_audio to close. Its range,
// -k_max_db..k_max_db, is the same one the engine clamps these ports to.
void write_db_port(FILE *f, uint32_t index, const std::string &symbol, const std::string &name) {
    std::fprintf(f,
                 "    ] , [\n"
                 "        a lv2:InputPort , lv2:ControlPort ;\n"
                 "        lv2:index %u ;\n"
                 "        lv2:symbol \"%s\" ;\n"
                 "        lv2:name \"%s\" ;\n"
                 "        lv2:default 0.0 ;\n"
                 "        lv2:minimum %.1f ;\n"
                 "        lv2:maximum %.1f ;\n"
                 "        units:unit units:db\n",
                 index, symbol.c_str(), name.c_str(), -k_max_db, k_max_db);
}

// Opens the plugin's port list with the enable port. The preset port's maximum is preset_count -
// 1, the same last index read_settings rounds and clamps the preset control into.
void write_controls(FILE *f) {
    std::fprintf(f,
                 "    lv2:port [\n"
                 "        a lv2:InputPort , lv2:ControlPort ;\n"
                 "        lv2:index %u ;\n"
                 "        lv2:symbol \"enable\" ;\n"
                 "        lv2:name \"Enable\" ;\n"
                 "        lv2:designation lv2:enabled ;\n"
                 "        lv2:portProperty lv2:integer ;\n"
                 "        lv2:default 1 ;\n"
                 "        lv2:minimum 0 ;\n"
                 "        lv2:maximum 1\n"
                 "    ] , [\n"
                 "        a lv2:InputPort , lv2:ControlPort ;\n"
                 "        lv2:index %u ;\n"
                 "        lv2:symbol \"preset\" ;\n"
                 "        lv2:name \"Preset\" ;\n"
                 "        lv2:portProperty lv2:integer , lv2:enumeration ;\n"
                 "        lv2:default 1 ;\n"
                 "        lv2:minimum 0 ;\n"
                 "        lv2:maximum %d ;\n"
                 "        lv2:scalePoint",
                 k_port_enable, k_port_preset, qxeq_preset_count() - 1);
    // One scale point per library preset, labelled with its name and valued with its index. Only
    // the first omits the comma separator.
    for (int32_t p = 0; p < qxeq_preset_count(); ++p)
        std::fprintf(f, "%s [ rdfs:label \"%s\" ; rdf:value %d ]", p == 0 ? "" : " ,\n           ",
                     qxeq_preset_name(static_cast<uint32_t>(p)), p);
    std::fprintf(f, "\n");
    write_db_port(f, k_port_preamp, "preamp", "Preamp");
    // A band's symbol and name come from its centre truncated to an int: a 400 Hz centre gives
    // "g400" and "400 Hz". write_presets builds the band symbols with the same cast, so the two
    // must stay in step.
    for (int32_t b = 0; b < qxeq_band_count(); ++b) {
        const int hz = static_cast<int>(qxeq_band_center_hz(static_cast<uint32_t>(b)));
        write_db_port(f, k_port_gain0 + static_cast<uint32_t>(b), "g" + std::to_string(hz),
                      std::to_string(hz) + " Hz");
    }
}

// Writes all inputs, then all outputs. The index is k_control_ports + out * channels + c: with 2
// channels, the inputs take k_control_ports and k_control_ports + 1, and the outputs start at
// k_control_ports + 2.
void write_audio(FILE *f, const variant &v) {
    for (int out = 0; out < 2; ++out)
        for (uint32_t c = 0; c < v.channels; ++c) {
            const channel &ch = v.ch[c];
            const char *dir = out ? "out" : "in";
            // An empty channel symbol gives plain "in" or "out"; otherwise it gives, for example,
            // "in_" + symbol.
            std::string symbol = std::string(dir) + (*ch.symbol ? "_" : "") + ch.symbol;
            std::fprintf(f,
                         "    ] , [\n"
                         "        a lv2:AudioPort , %s ;\n"
                         "        lv2:index %u ;\n"
                         "        lv2:symbol \"%s\" ;\n"
                         "        lv2:name \"%s%s\"",
                         out ? "lv2:OutputPort" : "lv2:InputPort",
                         k_control_ports + static_cast<uint32_t>(out) * v.channels + c,
                         symbol.c_str(), out ? "Output" : "Input", ch.name);
            // Group membership and a channel designation are written only for variants with a
            // group class.
            if (v.group_class)
                std::fprintf(f, " ;\n        pg:group <%s> ;\n        lv2:designation pg:%s",
                             group_uri(v, dir).c_str(), ch.designation);
            std::fprintf(f, "\n");
        }
    // Closes the last port's bracket and ends the plugin's statement.
    std::fprintf(f, "    ] .\n\n");
}

// Declares the input and output groups before the plugin that refers to them; the output group
// names the input group as its source.
void write_plugin(FILE *f, const variant &v) {
    const std::string uri = std::string(v.uri);
    if (v.group_class) {
        std::fprintf(f,
                     "<%s>\n    a pg:%s , pg:InputGroup ;\n    lv2:symbol \"%s_in\" ;\n"
                     "    rdfs:label \"Input\" .\n\n",
                     group_uri(v, "in").c_str(), v.group_class, v.fragment);
        std::fprintf(f,
                     "<%s>\n    a pg:%s , pg:OutputGroup ;\n    lv2:symbol \"%s_out\" ;\n"
                     "    rdfs:label \"Output\" ;\n    pg:source <%s> .\n\n",
                     group_uri(v, "out").c_str(), v.group_class, v.fragment,
                     group_uri(v, "in").c_str());
    }
    std::fprintf(f,
                 "<%s>\n"
                 "    a lv2:Plugin , lv2:MultiEQPlugin ;\n"
                 "    lv2:project <%s> ;\n"
                 "    doap:name \"playback-profile equaliser (%s)\" ;\n"
                 "    doap:license <%s> ;\n"
                 "    rdfs:comment \"Eight-band graphic equaliser (400 Hz to 9.6 kHz, Q 0.8) with "
                 "sixteen presets and a preamp.\" ;\n"
                 "    lv2:minorVersion 2 ;\n"
                 "    lv2:microVersion 0 ;\n"
                 "    lv2:optionalFeature lv2:hardRTCapable ;\n",
                 uri.c_str(), k_project, v.name, k_licence);
    if (v.group_class)
        std::fprintf(f, "    pg:mainInput <%s> ;\n    pg:mainOutput <%s> ;\n",
                     group_uri(v, "in").c_str(), group_uri(v, "out").c_str());
    // The order matters: write_controls leaves a port open, and write_audio closes it and ends the
    // plugin description.
    write_controls(f);
    write_audio(f, v);
}

// eq.ttl holds the prefixes, the project description, then one plugin description per variant in
// k_variants.
void write_plugins(FILE *f) {
    std::fprintf(f, "%s", k_prefixes);
    std::fprintf(f,
                 "<%s>\n    a doap:Project ;\n    doap:name \"playback-profile\" ;\n"
                 "    doap:license <%s> ;\n"
                 "    doap:maintainer [ foaf:name \"playback-profile developers\" ] .\n\n",
                 k_project, k_licence);
    for (const variant &v : k_variants)
        write_plugin(f, v);
}

// Each preset sets the preset port and shows its gains on the band ports, so a host's preset
// menu and its sliders agree; under any preset but PS_custom the plugin ignores the sliders.
void write_presets(FILE *f) {
    std::fprintf(f, "%s", k_prefixes);
    // Each preset's URI is k_uri_base + ":preset#" + its library name, and it applies to every
    // variant. Its preset port value p is the same index as the scale point with that label.
    for (int32_t p = 0; p < qxeq_preset_count(); ++p) {
        const char *name = qxeq_preset_name(static_cast<uint32_t>(p));
        std::fprintf(f, "<%s:preset#%s>\n    a pset:Preset ;\n    lv2:appliesTo", k_uri_base, name);
        for (uint32_t i = 0; i < k_variant_count; ++i)
            std::fprintf(f, "%s <%s>", i ? " ," : "", k_variants[i].uri);
        std::fprintf(f,
                     " ;\n    rdfs:label \"%s\" ;\n"
                     "    lv2:port [ lv2:symbol \"enable\" ; pset:value 1 ] ,\n"
                     "        [ lv2:symbol \"preset\" ; pset:value %d ] ,\n"
                     "        [ lv2:symbol \"preamp\" ; pset:value 0.0 ]",
                     name, p);
        // Each band's value is the library's gain for this preset, printed with nine significant
        // digits.
        for (int32_t b = 0; b < qxeq_band_count(); ++b)
            std::fprintf(f, " ,\n        [ lv2:symbol \"g%d\" ; pset:value %.9g ]",
                         static_cast<int>(qxeq_band_center_hz(static_cast<uint32_t>(b))),
                         qxeq_preset_gain(static_cast<uint32_t>(p), static_cast<uint32_t>(b)));
        std::fprintf(f, " .\n\n");
    }
}

// main sets this before any file is written; write_manifest reads it.
std::string g_binary; // the module's file name, from the command line

// The manifest names the presets too, so hosts list them without loading eq.ttl.
void write_manifest(FILE *f) {
    // Every variant shares the one binary and points to eq.ttl. The presets are listed again with
    // pset:Preset and lv2:appliesTo, with their details left to presets.ttl.
    std::fprintf(f, "%s", k_prefixes);
    for (const variant &v : k_variants)
        std::fprintf(f,
                     "<%s>\n    a lv2:Plugin ;\n    lv2:binary <%s> ;\n"
                     "    rdfs:seeAlso <eq.ttl> .\n\n",
                     v.uri, g_binary.c_str());
    for (int32_t p = 0; p < qxeq_preset_count(); ++p) {
        std::fprintf(f, "<%s:preset#%s>\n    a pset:Preset ;\n    lv2:appliesTo", k_uri_base,
                     qxeq_preset_name(static_cast<uint32_t>(p)));
        for (uint32_t i = 0; i < k_variant_count; ++i)
            std::fprintf(f, "%s <%s>", i ? " ," : "", k_variants[i].uri);
        std::fprintf(f, " ;\n    rdfs:seeAlso <presets.ttl> .\n\n");
    }
}

// Returns false when the file cannot be opened (reported through perror), when any write set the
// stream's error flag, or when closing fails. ferror is read before fclose because the stream
// cannot be queried once it is closed. Write and close failures are not reported on standard
// error.
bool write_file(const std::string &path, void (*write)(FILE *)) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    write(f);
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

} // namespace

// A wrong argument count exits with 2. The && chain stops at the first file that fails, so later
// files are not written, and the program then exits with 1.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BUNDLE-DIR MODULE-FILE-NAME\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    g_binary = argv[2];
    return write_file(dir + "/manifest.ttl", write_manifest) &&
                   write_file(dir + "/eq.ttl", write_plugins) &&
                   write_file(dir + "/presets.ttl", write_presets)
               ? 0
               : 1;
}
