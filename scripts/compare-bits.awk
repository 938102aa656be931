# Compares two outputs of the same-bits programs (tests/same_bits/bits_report.c, peak_report.c)
# line by line, the Linux one first, and prints for each kind of line (coeffs, response, peak,
# fit) how many lines there are, how many differ, and the largest difference between two bit
# patterns in units of the last place. Exits 1 when the outputs do not line up.
#   awk -f compare-bits.awk LINUX WINDOWS
function hex(s,   i, v) {
    v = 0
    for (i = 1; i <= length(s); ++i)
        v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return v
}
# Doubles of one sign and near one another are as many last places apart as their patterns.
function ulps(a, b,   d) {
    d = (hex(substr(a, 1, 8)) - hex(substr(b, 1, 8))) * 4294967296 + \
        hex(substr(a, 9)) - hex(substr(b, 9))
    return d < 0 ? -d : d
}
function kind_of(   k) {
    k = $1 == "fit" ? "fit" : $3
    if (!(k in lines))
        order[++kinds] = k
    return k
}
NR == FNR {
    linux[FNR] = $0
    linux_lines = FNR
    next
}
{
    windows_lines = FNR
    k = kind_of()
    ++lines[k]
    if (linux[FNR] == $0)
        next
    ++differ[k]
    n = split(linux[FNR], l, " ")
    if (n != NF) {
        print "lines " FNR " do not line up" > "/dev/stderr"
        bad = 1
        exit 1
    }
    for (i = 1; i <= NF; ++i)
        if (l[i] != $i && $i ~ /^[0-9a-f]+$/ && length($i) == 16 && ulps(l[i], $i) > largest[k])
            largest[k] = ulps(l[i], $i)
}
END {
    if (bad)
        exit 1
    if (windows_lines != linux_lines) {
        print "the outputs have " linux_lines " and " windows_lines " lines" > "/dev/stderr"
        exit 1
    }
    for (i = 1; i <= kinds; ++i)
        printf "%s %d %d %d\n", order[i], lines[order[i]], differ[order[i]], largest[order[i]]
}
