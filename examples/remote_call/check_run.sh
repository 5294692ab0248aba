#!/usr/bin/env bash
# Runs run.sh on an existing build as a new user would (no variables of their own) and
# checks what the README promises of it: both calls print their order line, the trace
# and the dump are named, and the dump holds the call dump and the conversion trace.
#   bash check_run.sh BUILD-FOLDER
set -euo pipefail
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
unset QELTROPT QELTROUT QEL_DUMP_DATA QEL_DUMP_CONV

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

output=$(QEL_SAMPLE_BUILD_DIR=$build bash "$here/run.sh") || fail "run.sh ended with $?"
echo "$output"

line='item:     BLUE WIDGET PRICED *
quantity: 3
total:    37.50'
[[ $output =~ ORDCALC$'\n'$line ]] || fail "ORDCALC's order line"
[[ $output =~ ORDHOST\ [^$'\n']*$'\n'$line ]] || fail "ORDHOST's order line"
[[ $output == *"ORDCALC: unit of work committed (2 lines priced)"* ]] || fail "the commit line"

run=$build/sample-run
[[ $output == *"trace:         $run/qeltrace.out"* ]] || fail "the trace file is not named"
[[ $output == *"dump:          $run/qeldump.out"* ]] || fail "the dump file is not named"
grep -q "CMCALL" "$run/qeltrace.out" || fail "the trace has no entry lines"

dump=$(<"$run/qeldump.out")
[[ $dump == *"Applname='ORDCALC'"* && $dump == *"Applname='ORDHOST'"* ]] ||
    fail "no call dump of both calls in qeldump.out"
# The conversion trace of ORDHOST's three parameters, in both directions.
for item in "type=CHA, bytes=24" "type=BIN, bytes=4" "type=NUM, bytes=9"; do
    [[ $dump == *"Data item, $item"* ]] || fail "no conversion trace of the $item item in qeldump.out"
done
[[ $dump == *"Parameter #3"* ]] || fail "no conversion trace of parameter 3 in qeldump.out"
echo "run.sh shows what the README says"
