#!/usr/bin/env bash
# Runs the remote call sample over the network on this machine: starts the program server
# qelserver on the loopback interface with the sample's program module, runs the client
# with the linkage table sample_network.lnk (communication type TCPIP, driver qeltcp), then
# stops the server with SIGTERM. The server's log is kept in the run folder.
#
#   bash examples/remote_call/run_network.sh          build into build-sample/ and run
#   QEL_SAMPLE_BUILD_DIR=dir bash .../run_network.sh  use another build folder
#   QEL_SAMPLE_PORT=0 bash .../run_network.sh         any free port instead of 7510
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${QEL_SAMPLE_BUILD_DIR:-$root/build-sample}
port=${QEL_SAMPLE_PORT:-7510}
client=$build/bin/qel_sample_client
server=$build/bin/qelserver

if [[ ! -x $client || ! -x $server || ! -e $build/lib/libqeltcp.so || ! -e $build/lib/libordcalc.so ]]; then
    for tool in cmake c++ cc; do
        command -v "$tool" >/dev/null 2>&1 || {
            echo "missing build tool $tool: run 'bash scripts/test.sh' as root once, which" \
                 "installs everything" >&2
            exit 1
        }
    done
    generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    echo "building the sample, the driver and the server in $build"
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
          -DBUILD_TESTING=OFF >/dev/null
    if ! grep -q '^QEL_WITH_GRPC:INTERNAL=ON' "$build/CMakeCache.txt"; then
        echo "gRPC is not installed: apt-get install libgrpc++-dev protobuf-compiler-grpc" \
             "(or run 'bash scripts/test.sh' as root)" >&2
        exit 1
    fi
    cmake --build "$build" --target qel_sample_client qelserver qeltcp_driver \
          -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
fi

run=$build/sample-network-run
mkdir -p "$run"
rm -f "$run/qeltrace.out" "$run/qelserver.log" "$run/qelserver.port"

# The server runs the programs of the sample's module folder only, as server ORDERS.
"$server" --listen "127.0.0.1:$port" --server-id ORDERS --module-dir "$build/lib" \
          --port-file "$run/qelserver.port" 2>"$run/qelserver.log" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 500); do
    [[ -s $run/qelserver.port ]] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$run/qelserver.log" >&2; exit 1; }
    sleep 0.02
done
listening=$(<"$run/qelserver.port")
echo "qelserver listens on 127.0.0.1:$listening (log: $run/qelserver.log)"

# The linkage table names port 7510; on another port the run uses a copy that names it.
table=sample_network.lnk
if [[ $listening != 7510 ]]; then
    table=sample_network_run.lnk
    sed "s/127\.0\.0\.1:7510/127.0.0.1:$listening/" "$build/bin/sample_network.lnk" >"$run/$table"
fi

cd "$run"
export QELTROPT=${QELTROPT-2}
unset QELTROUT
status=0
"$client" "$table" || status=$?

kill -TERM "$server_pid"
wait "$server_pid" || status=$?
trap - EXIT
echo
echo "server log:    $run/qelserver.log"
[[ -e qeltrace.out ]] && echo "trace:         $run/qeltrace.out"
exit $status
