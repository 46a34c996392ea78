#!/usr/bin/env bash
# Job-owner check: a window's long job has one owner, and the windows only
# show what it sends.  Reads the window sources (src/gui and src/download,
# tests aside) and fails at a line that
#   - reaches the download worker (gui::DownloadThread): a window hands its
#     download or erase line to a gui::DownloadJob (gui/download_job.h);
#   - reads, resets or writes a progress value, the players' bar
#     (progressBar().x) or the shared value (SharedProgress,
#     get/setProgressValue): the job that runs the play resets and reads it
#     (gui::DownloadJob, gui::CableJob::reportProgress) and sends the
#     percentage.
# The owners themselves (gui/download_thread.*, gui/download_job.*,
# gui/progress_poll.*) stand outside the check.  Comments are not read.
#
# Usage: scripts/check_job_owner.sh [source tree]   (default: this checkout)
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
exec python3 - "$ROOT" <<'PY'
import os
import re
import sys

WINDOW_FOLDERS = ("src/gui", "src/download")
OWNERS = {"src/gui/download_thread.h", "src/gui/download_thread.cpp", "src/gui/download_job.h",
          "src/gui/download_job.cpp", "src/gui/progress_poll.h", "src/gui/progress_poll.cpp"}
SOURCE_EXT = (".h", ".hpp", ".cc", ".cpp", ".inc")
RULES = [
    (re.compile(r"\bDownloadThread\b"),
     "reaches the download worker: a window hands its line to a gui::DownloadJob"),
    (re.compile(r"(?:^|[^\w.>])(?:::)?progressBar\s*\(\s*\)\s*\."),
     "uses the players' bar: the job resets and reads it and sends the percentage "
     "(gui::DownloadJob, gui::CableJob::reportProgress)"),
    (re.compile(r"\bSharedProgress\s*\(|\b[gs]etProgressValue\s*\("),
     "uses the shared progress value: the job resets and reads it and sends the percentage "
     "(gui::DownloadJob, gui::CableJob::reportProgress)"),
]


def code_of(lines):
    """The lines with comments and string literals blanked."""
    out, in_block = [], False
    for line in lines:
        text, i = [], 0
        while i < len(line):
            if in_block:
                end = line.find("*/", i)
                if end < 0:
                    i = len(line)
                else:
                    in_block, i = False, end + 2
                continue
            c = line[i]
            if line.startswith("//", i):
                break
            if line.startswith("/*", i):
                in_block, i = True, i + 2
                continue
            if c == '"':
                j = i + 1
                while j < len(line) and line[j] != '"':
                    j += 2 if line[j] == "\\" else 1
                text.append('""')
                i = j + 1
                continue
            text.append(c)
            i += 1
        out.append("".join(text))
    return out


root = os.path.abspath(sys.argv[1])
problems, scanned = [], 0
for top in WINDOW_FOLDERS:
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
        dirnames[:] = sorted(d for d in dirnames if d not in ("tests", "fuzz"))
        for name in sorted(filenames):
            if not name.endswith(SOURCE_EXT):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
            if rel in OWNERS:
                continue
            scanned += 1
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                lines = f.read().split("\n")
            for number, code in enumerate(code_of(lines), 1):
                for pattern, why in RULES:
                    if pattern.search(code):
                        problems.append("%s:%d: %s" % (rel, number, why))
for p in problems:
    print("check_job_owner: " + p, file=sys.stderr)
if problems:
    print("check_job_owner: %d problem(s)" % len(problems), file=sys.stderr)
    sys.exit(1)
print("check_job_owner: %d window sources: no window reaches the worker or a progress value" % scanned)
PY
