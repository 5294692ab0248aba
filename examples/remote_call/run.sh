#!/usr/bin/env bash
# Builds the remote call sample when needed and runs it: the client program calls ORDCALC
# through the linkage table sample.lnk (communication type DIRECT), commits and prints what
# came back. The trace (QELTROPT=2) and the data dump with the conversion trace
# (QEL_DUMP_DATA=ALL) are on unless the caller sets these variables otherwise.
#
#   bash examples/remote_call/run.sh            build into build-sample/ and run
#   QEL_SAMPLE_BUILD_DIR=dir bash .../run.sh    use another build folder
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${QEL_SAMPLE_BUILD_DIR:-$root/build-sample}
client=$build/bin/qel_sample_client

missing=()
for tool in cmake c++ cc; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if ((${#missing[@]})); then
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
        echo "installing the build tools (${missing[*]} missing)"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cmake ninja-build g++ >/dev/null
    else
        echo "missing build tools: ${missing[*]} (install cmake and g++, or run" \
             "'bash scripts/test.sh' as root, which installs everything)" >&2
        exit 1
    fi
fi

if [[ ! -x $client || ! -e $build/lib/libqeldirct.so || ! -e $build/lib/libordcalc.so ]]; then
    generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    echo "building the sample in $build"
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
          -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target qel_sample_client -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
fi

# A folder of its own, so that each run shows only its own trace and dump.
run=$build/sample-run
mkdir -p "$run"
rm -f "$run/qeltrace.out" "$run/qeldump.out"
cd "$run"
export QELTROPT=${QELTROPT-2}
# ALL: the call dump and the conversion driver's trace of every call (an empty value
# would name the program "", whose calls the conversion driver never traces).
export QEL_DUMP_DATA=${QEL_DUMP_DATA-ALL}
unset QELTROUT

status=0
"$client" || status=$?

echo
echo "linkage table: $build/bin/sample.lnk"
[[ -e qeltrace.out ]] && echo "trace:         $run/qeltrace.out"
[[ -e qeldump.out ]] && echo "dump:          $run/qeldump.out"
exit $status
