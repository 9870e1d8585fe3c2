#!/bin/sh
# The manual page, every line: groff reads it without a warning; it is its
# template line for line, with the two marks replaced by the options and the
# settings; and those, as groff prints them, are the entries of
# `lumaglide --help`, in its order, with its words: each option's names, value
# and text (a sentence of it), each setting's option, explanation, default and
# range.
#
# Usage: man_page.sh LUMAGLIDE PAGE.gz TEMPLATE
set -eu
lumaglide=$1 page=$2 template=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}

zcat "$page" >"$work/page"
warnings=$(groff -man -Tascii -ww -z "$work/page" 2>&1) || fail "groff: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"

# The template's lines around the marks, and the page's: the same, in order.
awk -v out="$work/part" '
    /^\.\\" (OPTIONS|SETTINGS)$/ { ++n; next }
    { print > (out n) }' "$template"
[ -f "$work/part2" ] || fail "the template lacks its two marks"
for n in 0 1 2; do
    [ -f "$work/part$n" ] || : >"$work/part$n"
done
lines() { wc -l <"$1" | tr -d ' '; }
head -n "$(lines "$work/part0")" "$work/page" | cmp -s - "$work/part0" || fail "the page's start is not its template's"
tail -n "$(lines "$work/part2")" "$work/page" | cmp -s - "$work/part2" || fail "the page's end is not its template's"
# Between them: the options, the template's middle, the settings.
awk -v block="$work/part1" '
    BEGIN { while ((getline line < block) > 0) want[++n] = line }
    { page[NR] = $0 }
    END {
        for (at = 1; at + n - 1 <= NR; ++at) {
            for (i = 1; i <= n && page[at + i - 1] == want[i]; ++i) {}
            if (i > n) exit 0
        }
        exit 1
    }' "$work/page" || fail "the template's text between the options and the settings is not in the page"

# The entries as groff prints them, one line each: "tag<TAB>text", with the
# options first and then the settings.
groff -man -Tascii -P-cbou -rLL=4000n -rHY=0 -dAD=l "$work/page" 2>/dev/null | awk '
    /^[A-Z]/ { section = $0; next }
    section != "OPTIONS" && section != "SETTINGS" { next }
    /^       -/ {
        sub(/^ +/, "")
        if (tag != "") print tag "\t" text
        # A short tag has its text on the same line, two spaces on.
        at = index($0, "  ")
        if (at) { tag = substr($0, 1, at - 1); text = substr($0, at); sub(/^ +/, "", text) } else { tag = $0; text = "" }
        next
    }
    /^              / && tag != "" { sub(/^ +/, ""); text = text (text == "" ? "" : " ") $0; next }
    /^$/ { next }
    { if (tag != "") print tag "\t" text; tag = "" }
    END { if (tag != "") print tag "\t" text }' >"$work/man"

# The entries of --help, one line each, the same way.
"$lumaglide" --help | awk '
    /^options/ { on = 1; next }
    !on { next }
    /^  -/ {
        if (tag != "") print tag "\t" text
        sub(/^  /, "")
        at = index($0, "  ")
        if (at) { tag = substr($0, 1, at - 1); text = substr($0, at); sub(/^ +/, "", text) } else { tag = $0; text = "" }
        next
    }
    /^                        / {
        sub(/^ +/, "")
        # After the last setting, whose text ends with its default, a row
        # of text that the settings share.
        if (tag ~ / N$/ && text ~ /; default [-0-9]+\)$/) { print tag "\t" text; tag = "--SETTING N"; text = "" }
        text = text (text == "" ? "" : " ") $0
        next
    }
    { if (tag != "") print tag "\t" text; tag = ""; on = $0 != "" }
    END { if (tag != "") print tag "\t" text }' >"$work/help"
[ -s "$work/help" ] || fail "lumaglide --help lists no options"

# What each help entry must look like on the page: a setting "--x N" with
# "explanation (low to high; default d)" as "--x N (name)" with
# "Label: explanation. Default d ..., range low to high."; any other option
# with its text as a sentence.
awk -F '\t' '
    $1 ~ / N$/ && $2 ~ /\([-0-9]+ to [-0-9]+; default [-0-9]+\)$/ {
        explanation = $2; sub(/ \([-0-9]+ to [-0-9]+; default [-0-9]+\)$/, "", explanation)
        split(substr($2, length(explanation) + 3), r, /[ ;)]+/)  # low, "to", high, "default", d
        print "setting\t" $1 "\t" explanation "\t" r[5] "\t" r[1] "\t" r[3]
        next
    }
    { print "option\t" $1 "\t" toupper(substr($2, 1, 1)) substr($2, 2) "." }' "$work/help" >"$work/expected"

# Options in the order --help lists them, the settings in theirs, and the
# settings row of --help where the page has it among the options.
grep '^option' "$work/expected" | cut -f 2 >"$work/helpOptions"
grep -v ' N (' "$work/man" | cut -f 1 >"$work/manOptions"
cmp -s "$work/helpOptions" "$work/manOptions" ||
    fail "the page's options are not --help's: $(diff "$work/helpOptions" "$work/manOptions" | tr '\n' ' ')"
grep '^setting' "$work/expected" | cut -f 2 >"$work/helpSettings"
grep ' N (' "$work/man" | cut -f 1 | sed 's/ (.*//' >"$work/manSettings"
cmp -s "$work/helpSettings" "$work/manSettings" ||
    fail "the page's settings are not --help's: $(diff "$work/helpSettings" "$work/manSettings" | tr '\n' ' ')"

checked=0
while IFS="$(printf '\t')" read -r kind tag a b c d; do
    if [ "$kind" = option ]; then
        text=$(awk -F '\t' -v t="$tag" '$1 == t { print $2 }' "$work/man")
        # The settings' shared row says where they are listed.
        [ "$tag" != "--SETTING N" ] || text=${text% The options are listed under SETTINGS below.}
        [ "$text" = "$a" ] || fail "$tag: the page says \"$text\", --help \"$a\""
    else
        text=$(awk -F '\t' -v t="$tag" 'index($1, t " (") == 1 { print $2 }' "$work/man")
        case "$text" in
        *": $a. Default $b"*", range $c to $d."*) ;;
        *) fail "$tag: the page says \"$text\", --help \"$a\", default $b, range $c to $d" ;;
        esac
        # What the page adds: an angle's slope, and a choice's names, each as --help words it.
        case "$a" in
        *fiftieths*)
            slope=$(awk -v d="$b" 'BEGIN { printf "%.2f", d / 50 }')
            case "$text" in *"Default $b ($slope), "*) ;; *) fail "$tag: the default's slope is not $slope: $text" ;; esac
            ;;
        [0-9]" "*)
            for pair in $(printf '%s\n' "$a" | tr ',' '\n' | sed 's/^ *//; s/ /:/'); do
                v=${pair%%:*} word=${pair#*:}
                printf '%s\n' "$text" | grep -q -i "[ (]$v ([^)]*$word)" || fail "$tag: $v is not \"$word\" on the page: $text"
            done
            ;;
        esac
    fi
    checked=$((checked + 1))
done <"$work/expected"
echo "$checked entries checked, 1 passed, 0 failed"
