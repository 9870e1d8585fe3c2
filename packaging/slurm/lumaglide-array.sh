#!/bin/sh
# A Slurm job array that corrects a list of video files, one file a task:
#
#   printf '%s\n' /shared/videos/*.mp4 > files.txt
#   sbatch --array=1-$(wc -l < files.txt)%8 lumaglide-array.sh files.txt /shared/corrected
#
# FILES holds one path a line (a name with a line feed in it cannot be
# listed); task N corrects line N into OUTPUT_DIR/<its name>, a folder every
# node sees. A file is one task, never split: the filter's smoothing runs
# from frame to frame. An OUTPUT that is there already is skipped, and a
# task's OUTPUT appears only once it is complete, so submitting the same
# array again redoes only what did not finish. "%8" keeps at most eight
# tasks running at once; each uses the cores it is given (ffmpeg's own
# threads decode and encode).
#
#SBATCH --job-name=lumaglide
#SBATCH --cpus-per-task=8
#SBATCH --output=lumaglide-%A_%a.out
set -eu
[ $# -eq 2 ] || { echo "usage: sbatch --array=1-N $0 FILES OUTPUT_DIR" >&2; exit 2; }
: "${SLURM_ARRAY_TASK_ID:?not a task of a job array: submit with sbatch --array=1-N}"
input=$(sed -n "${SLURM_ARRAY_TASK_ID}p" "$1")
[ -n "$input" ] || { echo "no line $SLURM_ARRAY_TASK_ID in $1" >&2; exit 1; }
exec lumaglide --quiet --output-dir "$2" -- "$input"
