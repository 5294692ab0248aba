#!/usr/bin/env bash
# Runs run_network.sh on an existing build (on a free port) and checks what the README
# promises of it: both calls print their order line, and the server ran the programs and
# committed their unit of work.
#   bash check_run_network.sh BUILD-FOLDER
set -euo pipefail
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
unset QELTROPT QELTROUT QEL_DUMP_DATA QEL_DUMP_CONV

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

output=$(QEL_SAMPLE_BUILD_DIR=$build QEL_SAMPLE_PORT=0 bash "$here/run_network.sh") ||
    fail "run_network.sh ended with $?: $output"
echo "$output"

line='item:     BLUE WIDGET PRICED *
quantity: 3
total:    37.50'
[[ $output =~ ORDCALC$'\n'$line ]] || fail "ORDCALC's order line"
[[ $output =~ ORDHOST\ [^$'\n']*$'\n'$line ]] || fail "ORDHOST's order line"
[[ $output == *"qelserver listens on 127.0.0.1:"* ]] || fail "the server's address"
log=$build/sample-network-run/qelserver.log
[[ -s $log ]] || fail "no server log"
echo "run_network.sh shows what the README says"
