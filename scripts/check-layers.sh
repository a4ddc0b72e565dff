#!/usr/bin/env bash
# Lists the include graph between the folders of src/ and fails when an
# include runs upward (or between two folders of one floor) or the graph has
# a cycle. The floors, lowest first; a folder may include its own files and
# those of the floors below it:
#
#   0  common                      messenger interface, work mode, input rules, checksum
#   1  document                    XML slots, in-memory tables, the mapper
#   2  rules service               rule engine; SOAP transport and call convention
#   3  declaration decisions payments   declaration model and format; signatures; payment calls
#   4  base report                 data module, settings, sign-in, classifier cache;
#                                  print forms drawn into PDF (Qt Gui, no widgets)
#   5  controls payer              the named controls, message boxes, busy calls;
#                                  notifications and messages to payers, the payer's mail (no widgets)
#   6  grid report/gui payer/gui   list grids: layouts, sorting, colours, exports; the PDF view;
#                                  the notification and message windows
#   7  search declaration/gui decisions/gui admin payments/gui   the windows of the subsystems
#   8  app                         the program shell
#   9  .                           main.cpp
#
# The programs beside the workstation see only the core: server/, tools/ and
# fuzz/ may include the floors up to base, never a control or a window.
#
# Usage: scripts/check-layers.sh [ROOT]   (ROOT: the checkout, by default this one)
set -euo pipefail

ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$ROOT"

declare -A FLOOR=(
    [common]=0
    [document]=1
    [rules]=2 [service]=2
    [declaration]=3 [decisions]=3 [payments]=3
    [base]=4 [report]=4
    [controls]=5 [payer]=5
    [grid]=6 [report/gui]=6 [payer/gui]=6
    [search]=7 [declaration/gui]=7 [decisions/gui]=7 [admin]=7 [payments/gui]=7
    [app]=8
    [.]=9
)
CORE_TOP=4

# The folder of a path below src/: the sub-folder when it has a floor of its own.
folder_of() {
    local dir="$1"
    while [ -z "${FLOOR[$dir]+x}" ] && [ "$dir" != "." ]; do
        case "$dir" in */*) dir="${dir%/*}" ;; *) dir="." ;; esac
    done
    printf '%s' "$dir"
}

failures=0
declare -A EDGES=()

# Every quoted include that names a file of src/ by its path from src/.
while IFS=: read -r file _ include; do
    include="${include#*\"}"
    include="${include%%\"*}"
    [ -f "src/$include" ] || continue
    to="$(folder_of "$(dirname "$include")")"
    case "$file" in
    src/*)
        rel="${file#src/}"
        from="$(folder_of "$(dirname "$rel")")"
        [ "$from" = "$to" ] && continue
        EDGES["$from -> $to"]=1
        if [ "${FLOOR[$to]}" -ge "${FLOOR[$from]}" ]; then
            echo "upward include: $file includes $include ($from on floor ${FLOOR[$from]}, $to on floor ${FLOOR[$to]})"
            failures=$((failures + 1))
        fi
        ;;
    *)
        if [ "${FLOOR[$to]}" -gt "$CORE_TOP" ]; then
            echo "outside the core: $file includes $include ($to is on floor ${FLOOR[$to]})"
            failures=$((failures + 1))
        fi
        ;;
    esac
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src server tools fuzz 2>/dev/null || true)

echo "Includes between the folders of src/:"
for edge in "${!EDGES[@]}"; do echo "  $edge"; done | sort

# tsort reports a loop on its standard error; with the floors checked above
# none can be left, but the graph is checked as drawn all the same.
if [ "${#EDGES[@]}" -gt 0 ]; then
    loops="$(for edge in "${!EDGES[@]}"; do echo "${edge/ -> / }"; done | tsort 2>&1 >/dev/null || true)"
    if [ -n "$loops" ]; then
        echo "a cycle among the folders:"
        echo "$loops"
        failures=$((failures + 1))
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "layers: $failures fault(s)"
    exit 1
fi
echo "layers: every include runs downward"
