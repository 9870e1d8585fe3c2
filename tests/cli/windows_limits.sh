#!/bin/sh
# The Windows program at a file-size limit, driven from the Linux side: Wine
# runs lumaglide.exe under `prlimit`, as a full disk would stop it. A write
# that fails leaves OUTPUT cut back to the end of its last complete frame
# (the stream header alone when no frame is complete, never less than what a
# file appended to held before), the stats file with the rows of exactly
# those frames; what is kept is the start of what an unlimited run writes.
#
# OUTPUT named on the command line is opened by lumaglide itself. Standard
# output appending to a file is opened by Wine's command interpreter, as on
# Windows: a handle made of a Linux descriptor cannot be cut under Wine.
# The Wine server runs already (scripts/with-wine), so that no process under
# the limit starts it.
#
# Usage: windows_limits.sh WINE BIN_DIR CLIPS_DIR WORK_DIR
set -eu
wine=$1 bin=$2 clips=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$clips/even.y4m" "$clips/even.bgr0" .
exe="Z:$(printf '%s' "$bin/lumaglide.exe" | tr / '\\')"

passed=0 failed=0
fail() {
    echo "FAILED: $*"
    failed=$((failed + 1))
}

# The clips' range as settings: no note on standard error, which the limit holds too.
y4mArgs="--quiet --config 16,235,10,20,26,50,1,0,50"
rawArgs="--quiet --raw-xrgb 64x48"
# shellcheck disable=SC2086
"$wine" "$bin/lumaglide.exe" $y4mArgs --stats full.csv even.y4m full.y4m 2>full.err || { cat full.err; exit 1; }
# shellcheck disable=SC2086
"$wine" "$bin/lumaglide.exe" $rawArgs --stats full_raw.csv even.bgr0 full.bgr0 2>full.err || { cat full.err; exit 1; }
header=$(($(head -n 1 even.y4m | wc -c)))
y4mFrame=$((6 + 4608)) rawFrame=12288 prefix=1000

# kept LIMIT KIND START: where a complete unit of the stream ends last at or
# below LIMIT, in a file that held START bytes before.
kept() {
    limit=$(($1 - $3))
    if [ "$2" = raw ]; then
        echo $(($3 + limit / rawFrame * rawFrame))
    elif [ "$limit" -lt "$header" ]; then
        echo "$3"
    else
        echo $(($3 + header + (limit - header) / y4mFrame * y4mFrame))
    fi
}

# check NAME KIND APPEND STATS LIMIT
check() {
    name=$1 kind=$2 append=$3 stats=$4 limit=$5
    # OUTPUT is a stream: a .y4m name, or any name for raw frames.
    if [ "$kind" = raw ]; then args=$rawArgs in=even.bgr0 full=full.bgr0 out=out.bgr0; else args=$y4mArgs in=even.y4m full=full.y4m out=out.y4m; fi
    [ "$stats" = yes ] && args="$args --stats out.csv"
    rm -f "$out" out.csv err
    start=0
    if [ "$append" = yes ]; then
        start=$prefix
        head -c "$prefix" /dev/zero | tr '\0' p >"$out"
        # shellcheck disable=SC2086
        (trap '' XFSZ; prlimit --fsize="$limit:$limit" "$wine" cmd /c "$exe $args $in - >>$out 2>err")
    else
        # shellcheck disable=SC2086
        (trap '' XFSZ; prlimit --fsize="$limit:$limit" "$wine" "$bin/lumaglide.exe" $args "$in" "$out" 2>err)
    fi && status=0 || status=$?
    expected=$(kept "$limit" "$kind" "$start")
    size=$(($(wc -c <"$out")))
    if [ "$status" != 1 ]; then
        fail "$name: exit $status, not 1: $(cat err)"
    elif ! grep -q "^lumaglide: cannot write the output: " err || [ "$(wc -l <err)" != 1 ]; then
        fail "$name: the message: $(cat err)"
    elif [ "$size" != "$expected" ]; then
        fail "$name: $size bytes kept, not $expected: $(cat err)"
    elif [ "$append" = yes ] && ! head -c "$prefix" /dev/zero | tr '\0' p | cmp -s - "$out" -n "$prefix"; then
        fail "$name: what the file held before is changed"
    elif ! tail -c +$((start + 1)) "$out" | cmp -s - "$full" -n $((size - start)); then
        fail "$name: what is kept is not the start of the whole run's output"
    elif [ "$stats" = yes ] && [ "$kind" = raw ] && ! head -n $(((size - start) / rawFrame + 1)) full_raw.csv | cmp -s - out.csv; then
        fail "$name: the stats file does not hold the rows of the frames kept"
    elif [ "$stats" = yes ] && [ "$kind" = y4m ] && ! head -n $(((size - start - header) / y4mFrame + 1)) full.csv | cmp -s - out.csv; then
        fail "$name: the stats file does not hold the rows of the frames kept"
    else
        passed=$((passed + 1))
    fi
}

check "inside the stream header" y4m no no 60
check "inside frame 1" y4m no no $((header + 100))
check "inside frame 3" y4m no yes $((header + 2 * y4mFrame + 50))
check "inside the FRAME line of frame 3" y4m no no $((header + 2 * y4mFrame + 3))
check "inside raw frame 3" raw no yes $((3 * rawFrame - 1))
check "appending, inside raw frame 1" raw yes no $((prefix + 100))
check "appending, inside frame 1" y4m yes no $((prefix + header + 100))
check "appending, inside raw frame 3" raw yes no $((prefix + 2 * rawFrame + 7))

# The stats file alone at its limit, inside its second row: whole rows only.
limit=$(($(head -n 2 full.csv | wc -c) + 10))
rm -f out.csv err
# shellcheck disable=SC2086
(trap '' XFSZ; prlimit --fsize="$limit:$limit" "$wine" "$bin/lumaglide.exe" $y4mArgs --stats out.csv even.y4m NUL 2>err) \
    && status=0 || status=$?
if [ "$status" != 1 ] || ! grep -q "^lumaglide: cannot write the --stats file: " err; then
    fail "stats at the limit: exit $status: $(cat err)"
elif ! head -n 2 full.csv | cmp -s - out.csv; then
    fail "stats at the limit: not the first two whole rows: $(od -c out.csv | tail -3)"
else
    passed=$((passed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
