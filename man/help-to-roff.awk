# One command's --help (CLI11's layout) as roff for the manual page: the first line as a
# paragraph, the usage line, each option or positional of a list as a tagged paragraph, and any
# other text (the preset and field lists, the target formats) kept as laid out.
function esc(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    if (s ~ /^[.']/)
        s = "\\&" s
    return s
}
function end_pre() {
    if (pre)
        print ".fi"
    pre = 0
}
NR == 1 { print esc($0); next }
/^Usage: / {
    sub(/^Usage: /, "")
    print ".PP"
    print "Usage: \\fB" esc($0) "\\fR"
    next
}
/^(Positionals|Options|Subcommands):$/ {
    end_pre()
    print ".PP"
    print "\\fI" $0 "\\fR"
    list = 1
    next
}
/^$/ { list = 0; end_pre(); next }
list && /^  [^ ]/ {
    line = substr($0, 3)
    if (match(line, /  +/)) {
        spec = substr(line, 1, RSTART - 1)
        desc = substr(line, RSTART + RLENGTH)
    } else {
        spec = line
        desc = ""
    }
    print ".TP"
    print "\\fB" esc(spec) "\\fR"
    if (desc != "")
        print esc(desc)
    next
}
list && /^   / { sub(/^ +/, ""); print esc($0); next }
{
    if (!pre) {
        print ".PP"
        print ".nf"
        pre = 1
    }
    print esc($0)
}
END { end_pre() }
