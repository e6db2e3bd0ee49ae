#!/bin/bash
# nul_tail.sh GLD_GEN GLD_LAPS
# A session followed by 4 GiB of NUL bytes (the space a logger preallocates for its file; sparse
# here, so the case costs no disk) loads through gld-laps with the laps, sectors and progress codes
# of the session alone, in a process whose address space is capped at 2 GiB: no room is made for
# the tail and it is not read. 4 GiB of NUL bytes alone is refused with status 13. Every case runs
# in a fresh folder.
set -u
gen=$(realpath "$1") laps=$(realpath "$2")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# A sanitizer's run time reserves far more address space than any cap allows.
cap=2097152  # KiB
if [[ -n "${LSAN_OPTIONS:-}" ]] || ldd "$laps" | grep -q 'lib[at]san'; then cap=unlimited; fi

# load CASE: loads CASE/session.gld; its lap lines and exit status in CASE/out, codes in CASE/codes.
load() {
    local dir="$root/$1"
    (
        cd "$dir" || exit 1
        export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" \
               XDG_CACHE_HOME="$dir/cache"
        ulimit -v "$cap"
        "$laps" session.gld >out 2>err
        echo "exit $?" >>out
    )
    grep -E '^[0-9]+'$'\t' "$dir/err" >"$dir/codes"
}

mkdir "$root/alone" "$root/tailed" "$root/nul"
"$gen" --quiet --laps 3 --rate 10 "$root/alone/session.gld" || { echo "gld-gen failed"; exit 1; }
cp "$root/alone/session.gld" "$root/tailed/session.gld"
truncate -s +4G "$root/tailed/session.gld"
truncate -s 4G "$root/nul/session.gld"
for c in alone tailed nul; do load "$c"; done

failed=0
if [[ "$(grep -c $'\t' "$root/alone/out")" -lt 4 ]]; then
    echo "FAILED: the session alone gave no laps"; cat "$root/alone/out" "$root/alone/err"; failed=1
fi
if ! diff -u "$root/alone/out" "$root/tailed/out" || ! diff -u "$root/alone/codes" "$root/tailed/codes"; then
    echo "FAILED: the session with a NUL tail loads otherwise than alone"
    grep -v executed "$root/tailed/err"
    failed=1
fi
if [[ "$(cat "$root/nul/out")" == "exit 0" ]] || ! grep -q $'^13\t' "$root/nul/codes"; then
    echo "FAILED: NUL bytes alone were not refused with status 13"
    cat "$root/nul/out" "$root/nul/codes"
    failed=1
fi
exit $failed
