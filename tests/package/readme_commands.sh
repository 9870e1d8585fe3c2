#!/bin/sh
# Writes the commands of the README's part for users, as a user would type
# them, into numbered scripts in OUTPUT_DIR, in the README's order: each
# block indented by four spaces is one script, as it is written. Left out
# are what is not a command to run here: the synopsis of the command line,
# scripts/demo (the fresh root runs it first, as the README's opening says),
# scripts/test (the whole test, which this is part of) and the Windows
# cross build (scripts/test builds and tests it on the machine itself);
# and what needs other machines, GNU parallel over ssh and Slurm's sbatch
# (many_machines.sh runs those on the root itself), and a batch's summary
# shown as an example.
#
# Usage: readme_commands.sh README OUTPUT_DIR
set -eu
readme=$1 out=$2
mkdir -p "$out"
awk -v out="$out" '
    /^# For users/ { users = 1; next }
    /^# For developers/ { users = 0 }
    !users { next }
    /^    / {
        line = substr($0, 5)
        if (!inBlock) { n++; inBlock = 1; skip = 0; text = "" }
        if (line ~ /^lumaglide \[options\]/ || line ~ /--preset windows/ || line ~ /install-deps windows/) skip = 1
        if (line ~ /^parallel --sshlogin/ || line ~ /^sbatch / || line ~ /^lumaglide: /) skip = 1
        if (line ~ /^scripts\/(demo|test)([ \t]|$)/) next
        text = text line "\n"
        next
    }
    inBlock {
        inBlock = 0
        if (!skip && text != "") printf "%s", text > sprintf("%s/%02d.sh", out, n)
    }
' "$readme"
