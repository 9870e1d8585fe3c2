#!/bin/sh
# The ISA objects define no global or weak symbol but their kernel sets: a
# function built with one file's instructions, if the linker could merge it
# with the same function of another file, might run on a CPU that lacks them.
# The address sanitizer's marker of a set's own symbol is the set's too.
#
#   check_kernel_symbols.sh NM OBJECT...  (objects also as one ;-separated list)
set -eu
nm=$1
shift
objects=$(printf '%s\n' "$@" | tr ';' '\n')
[ -n "$objects" ] || { echo "no objects given" >&2; exit 1; }
status=0
for object in $objects; do
    # The file's set: avx2.cpp.o (or .obj) defines avx2Kernels.
    set=$(basename "$object" | sed 's/\..*//')
    allowed="lumaglide::kernels::${set}Kernels"
    symbols=$("$nm" -g --defined-only "$object" | awk 'NF >= 3 { print $3 }')
    [ -n "$symbols" ] || { echo "$object: its kernel set $allowed is missing" >&2; status=1; continue; }
    for symbol in $symbols; do
        name=$(printf '%s\n' "$symbol" | sed 's/^__odr_asan[._]//' | c++filt)
        if [ "$name" != "$allowed" ]; then
            echo "$object: $symbol ($name) is global or weak" >&2
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo "only the kernel sets are global: $(echo $objects | wc -w) objects"
exit $status
