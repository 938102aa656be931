// The examples of README.md and docs/*.md work as shown. The documents are read when the test
// runs, so a new document or example is covered without a list to update:
// - every ```sh block is checked: each playback-profile command in it names a command that
//   exists and only options its --help lists; repository paths exist; -DQX_ options and
//   --target names are the build's;
// - a ```sh run block is also run by bash, in a folder holding in.wav, in.flac, examples/ and
//   build/bin/playback-profile (also first in PATH); a document's blocks share the folder, in
//   order;
// - every ```c block (but ```c fragment) is compiled against the headers, its #include lines on
//   top and the rest the body of main unless it defines main, and run under valgrind.
#include "harness.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace harness;

const fs::path k_source = QX_SOURCE_DIR;

// MARK: documents and their blocks

struct block {
    std::string doc;             // path relative to the source tree
    int line = 0;                // of the opening fence
    std::string lang;            // first word of the info string
    std::set<std::string> marks; // its other words
    std::string text;
};

std::string where(const block &b) { return b.doc + ":" + std::to_string(b.line); }

std::vector<fs::path> documents() {
    std::vector<fs::path> docs;
    for (const auto &e : fs::directory_iterator(k_source / "docs"))
        if (e.path().extension() == ".md")
            docs.push_back(e.path());
    std::sort(docs.begin(), docs.end());
    docs.insert(docs.begin(), k_source / "README.md");
    return docs;
}

std::vector<block> fenced_blocks(const fs::path &doc) {
    std::vector<block> blocks;
    std::istringstream in(read_file(doc));
    block *open = nullptr;
    int n = 0;
    for (std::string l; std::getline(in, l);) {
        ++n;
        const size_t indent = l.find_first_not_of(' ');
        const bool fence =
            indent != std::string::npos && indent < 4 && l.compare(indent, 3, "```") == 0;
        if (open) {
            if (fence)
                open = nullptr;
            else
                open->text += (indent == std::string::npos ? "" : l) + "\n";
            continue;
        }
        if (!fence)
            continue;
        block b;
        b.doc = fs::relative(doc, k_source).string();
        b.line = n;
        std::istringstream info(l.substr(indent + 3));
        info >> b.lang;
        for (std::string w; info >> w;)
            b.marks.insert(w);
        blocks.push_back(b);
        open = &blocks.back();
    }
    return blocks;
}

std::vector<block> all_blocks(const std::string &lang) {
    std::vector<block> all;
    for (const auto &doc : documents())
        for (auto &b : fenced_blocks(doc))
            if (b.lang == lang)
                all.push_back(b);
    return all;
}

// MARK: shell words

using command = std::vector<std::string>;

// Index of the ')' that closes the '(' at open, past quoted text and nested parentheses.
size_t closing_paren(const std::string &t, size_t open) {
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i] == '\'') {
            i = t.find('\'', i + 1);
            if (i == std::string::npos)
                return t.size();
        } else if (t[i] == '\\') {
            ++i;
        } else if (t[i] == '(') {
            ++depth;
        } else if (t[i] == ')' && --depth == 0) {
            return i;
        }
    }
    return t.size();
}

// Splits shell text into simple commands (at newlines, ';', '|', '&' and redirections, which
// keep their target as a word), leading variable assignments dropped; each $(...) adds the
// commands inside it and stands as "$(...)" in its word.
void split_commands(const std::string &t, std::vector<command> &out) {
    command cur;
    std::string word;
    bool in_word = false;
    auto end_word = [&] {
        if (in_word && !(cur.empty() && std::regex_match(word, std::regex("[A-Za-z_]\\w*=.*"))))
            cur.push_back(word);
        word.clear();
        in_word = false;
    };
    auto end_command = [&] {
        end_word();
        if (!cur.empty())
            out.push_back(cur);
        cur.clear();
    };
    auto substitution = [&](size_t &i) { // t[i] is '$', t[i + 1] '('
        const size_t close = closing_paren(t, i + 1);
        split_commands(t.substr(i + 2, close - i - 2), out);
        word += "$(...)";
        in_word = true;
        i = close;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '\\' && i + 1 < t.size()) {
            if (t[i + 1] != '\n') {
                word += t[i + 1];
                in_word = true;
            }
            ++i;
        } else if (c == '\n' || c == ';' || c == '|' || c == '&') {
            end_command();
        } else if (c == ' ' || c == '\t' || c == '>' || c == '<') {
            end_word();
        } else if (c == '#' && !in_word) { // a comment, up to the newline that ends the command
            const size_t newline = t.find('\n', i);
            if (newline == std::string::npos)
                break;
            i = newline - 1;
        } else if (c == '\'') {
            const size_t close = std::min(t.find('\'', i + 1), t.size());
            word += t.substr(i + 1, close - i - 1);
            in_word = true;
            i = close;
        } else if (c == '"') {
            in_word = true;
            for (++i; i < t.size() && t[i] != '"'; ++i) {
                if (t[i] == '\\' && i + 1 < t.size())
                    word += t[++i];
                else if (t[i] == '$' && i + 1 < t.size() && t[i + 1] == '(')
                    substitution(i);
                else
                    word += t[i];
            }
        } else if (c == '$' && i + 1 < t.size() && t[i + 1] == '(') {
            substitution(i);
        } else {
            word += c;
            in_word = true;
        }
    }
    end_command();
}

// MARK: what the tool and the build offer

struct help {
    std::set<std::string> options;     // every name, short and long
    std::set<std::string> subcommands; // listed under "Subcommands:"
};

const help &help_of(const std::vector<std::string> &path) {
    static std::map<std::vector<std::string>, help> cache;
    auto found = cache.find(path);
    if (found != cache.end())
        return found->second;
    std::vector<std::string> args = path;
    args.push_back("--help");
    const result r = run_built(QX_CLI, args);
    help h;
    std::istringstream in(r.status == 0 ? r.out : "");
    std::string section;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l[0] != ' ') {
            section = l;
        } else if (l.rfind("  -", 0) == 0 && section == "Options:") {
            std::istringstream names(l.substr(2, l.find(' ', 2) - 2));
            for (std::string n; std::getline(names, n, ',');)
                h.options.insert(n);
        } else if (l.rfind("  ", 0) == 0 && l.size() > 2 && l[2] != ' ' &&
                   section == "Subcommands:") {
            h.subcommands.insert(l.substr(2, l.find(' ', 2) - 2));
        }
    }
    return cache.emplace(path, h).first->second;
}

// The repository's own folders: paths into them must exist; build folders are not among them.
const std::set<std::string> k_tree = {"abi",      "bench", "cmake",   "debian", "docs",
                                      "examples", "fuzz",  "include", "man",    "plugins",
                                      "scripts",  "src",   "tests",   "tools",  ".ci"};

std::string cmake_text() {
    static std::string text;
    if (!text.empty())
        return text;
    text = read_file(k_source / "CMakeLists.txt");
    for (const auto &top : k_tree)
        if (fs::is_directory(k_source / top))
            for (const auto &e : fs::recursive_directory_iterator(k_source / top))
                if (e.path().filename() == "CMakeLists.txt")
                    text += read_file(e.path()) + "\n";
    return text;
}

bool is_option(const std::string &w) {
    return w.size() > 1 && w[0] == '-' && !std::isdigit(static_cast<unsigned char>(w[1])) &&
           w[1] != '.';
}

// Problems with one playback-profile command line: an unknown command, an option its level's
// --help does not list.
void check_tool(const command &c, std::vector<std::string> &problems) {
    std::vector<std::string> path;
    std::string shown = "playback-profile";
    bool more_levels = true; // a subcommand may still follow
    for (size_t i = 1; i < c.size(); ++i) {
        const std::string &w = c[i];
        const help &h = help_of(path);
        if (is_option(w)) {
            const std::string name = w.substr(0, w.find('='));
            if (!h.options.count(name))
                problems.push_back("'" + name + "' is not an option of '" + shown + "'");
        } else if (more_levels && h.subcommands.count(w)) {
            path.push_back(w);
            shown += " " + w;
            more_levels = !help_of(path).subcommands.empty();
        } else if (more_levels && !h.subcommands.empty()) {
            problems.push_back("'" + w + "' is not a command of '" + shown + "'");
            more_levels = false;
        } else {
            more_levels = false;
        }
    }
}

// Problems with any command: a repository path that does not exist, a build option or target
// the build does not have.
void check_words(const command &c, std::vector<std::string> &problems) {
    const bool cmake = fs::path(c[0]).filename() == "cmake";
    bool targets = false;
    for (size_t i = 0; i < c.size(); ++i) {
        std::string w = c[i];
        if (w.rfind("./", 0) == 0)
            w = w.substr(2);
        const std::string top = w.substr(0, w.find('/'));
        if (top != w && k_tree.count(top) && w.find_first_of("*?<>$") == std::string::npos &&
            !fs::exists(k_source / w))
            problems.push_back("'" + c[i] + "' is not in the repository");
        std::string define = w.rfind("-D", 0) == 0 ? w.substr(2) : "";
        if (w == "-D" && i + 1 < c.size())
            define = c[i + 1];
        define = define.substr(0, define.find('='));
        if (define.rfind("QX_", 0) == 0 &&
            !std::regex_search(cmake_text(), std::regex("(option|set)\\(" + define + "\\s")))
            problems.push_back("'-D" + define + "' is not an option of the build");
        if (cmake && targets && !is_option(w) &&
            !std::regex_search(
                cmake_text(),
                std::regex("add_(executable|library|custom_target)\\(" + w + "[\\s)]")))
            problems.push_back("'" + w + "' is not a target of the build");
        if (cmake && is_option(w))
            targets = w == "--target";
    }
}

// MARK: the checks

using Docs = CliTest;

TEST_F(Docs, ShellCommandsExist) {
    const auto blocks = all_blocks("sh");
    ASSERT_FALSE(blocks.empty());
    int tool_commands = 0;
    for (const block &b : blocks) {
        SCOPED_TRACE(where(b));
        std::vector<command> commands;
        split_commands(b.text, commands);
        std::vector<std::string> problems;
        for (const command &c : commands) {
            check_words(c, problems);
            if (fs::path(c[0]).filename() == "playback-profile") {
                check_tool(c, problems);
                ++tool_commands;
            }
        }
        for (const auto &p : problems)
            ADD_FAILURE() << where(b) << ": " << p << "\n" << b.text;
    }
    EXPECT_GT(tool_commands, 0) << "no playback-profile command found: the reader is broken";
}

// The folder the run blocks see: the example clip as WAV and FLAC, the repository's examples,
// and the tool under build/bin (through the emulator in a cross build).
void make_sandbox(const fs::path &dir) {
    fs::copy_file(k_source / "examples" / "demo-clip.wav", dir / "in.wav");
    const audio clip = read_audio(dir / "in.wav", false);
    write_audio(dir / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, clip.info.samplerate,
                clip.info.channels, clip.s);
    fs::create_directory_symlink(k_source / "examples", dir / "examples");
    fs::create_directories(dir / "build" / "bin");
    const std::string emulator = QX_EMULATOR;
    write_file(dir / "build" / "bin" / "playback-profile",
               "#!/bin/sh\nexec " + emulator + " '" + std::string(QX_CLI) + "' \"$@\"\n");
    fs::permissions(dir / "build" / "bin" / "playback-profile", fs::perms::owner_all,
                    fs::perm_options::add);
}

TEST_F(Docs, ShellExamplesRun) {
    const fs::path dir = fresh_dir();
    std::string doc;
    int runs = 0;
    for (const block &b : all_blocks("sh")) {
        if (!b.marks.count("run"))
            continue;
        if (b.doc != doc) { // each document starts from a fresh folder
            doc = b.doc;
            fs::remove_all(dir);
            fs::create_directories(dir);
            make_sandbox(dir);
        }
        SCOPED_TRACE(where(b));
        const result r = run_exe("/bin/bash", {"-c", "set -e -o pipefail\nexport PATH=\"$PWD/"
                                                     "build/bin:$PATH\"\n" +
                                                         b.text});
        EXPECT_EQ(r.status, 0) << where(b) << "\n" << b.text << r.err;
        ++runs;
    }
    EXPECT_GT(runs, 0) << "no ```sh run block found: the reader is broken";
}

TEST_F(Docs, CExamplesRun) {
    if (QX_SANITIZED)
        GTEST_SKIP() << "an instrumented library needs its sanitizer runtime loaded first";
    const fs::path dir = fresh_dir();
    const fs::path lib = QX_LIBRARY;
    const std::string emulator = QX_EMULATOR;
    int n = 0;
    for (const block &b : all_blocks("c")) {
        if (b.marks.count("fragment"))
            continue;
        SCOPED_TRACE(where(b));
        std::string includes = "#include <stdint.h>\n#include <stdio.h>\n", body;
        std::istringstream lines(b.text);
        for (std::string l; std::getline(lines, l);)
            (l.rfind("#include", 0) == 0 ? includes : body) += l + "\n";
        const bool has_main = b.text.find("int main(") != std::string::npos;
        const std::string name = "example" + std::to_string(++n);
        write_file(dir / (name + ".c"),
                   has_main ? includes + body
                            : includes + "int main(void) {\n" + body + "return 0;\n}\n");
        result r = run_exe(QX_CC, {"-std=c99", "-Wall", "-Werror", "-pthread", "-I",
                                   (k_source / "include").string(), "-o", (dir / name).string(),
                                   (dir / (name + ".c")).string(), lib.string(),
                                   "-Wl,-rpath," + lib.parent_path().string(), "-lm"});
        ASSERT_EQ(r.status, 0) << where(b) << "\n" << r.err;
        r = emulator.empty() ? run_exe(QX_VALGRIND, {"-q", "--error-exitcode=99",
                                                     "--leak-check=full", (dir / name).string()})
                             : run_exe(emulator, {(dir / name).string()});
        EXPECT_EQ(r.status, 0) << where(b) << "\n" << r.out << r.err;
    }
    EXPECT_GT(n, 0) << "no ```c block found: the reader is broken";
}

} // namespace
