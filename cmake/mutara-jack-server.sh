#!/bin/sh
# Starts or stops the JACK server that the MIDI tests of one build use.
#   mutara-jack-server.sh start NAME DIR   start `jackd -n NAME` (dummy driver, realtime),
#                                          wait until it takes clients; pid, log and the name
#                                          it runs under in DIR
#   mutara-jack-server.sh stop NAME DIR    stop the server started so, if it still runs
# MUTARA_JACK_PERIOD sets the period (frames, default 128) and MUTARA_JACK_PLAYBACK_PORTS the
# number of playback ports (default 0) for a start, as the benchmarks want them;
# MUTARA_JACK_SYNC=1 runs the server in synchronous mode (-S), MUTARA_JACK_VERBOSE=1 makes its
# log verbose (-v).
# A server left behind by an interrupted run of this build is stopped first. When a start
# fails (the name is taken, the server exits or does not take clients in time), it is tried
# again under another name, NAME-2, then NAME-3; the name that worked is written to
# DIR/server-name, where the tests read it. When every start fails, the servers' own messages
# are shown.
set -u

period=${MUTARA_JACK_PERIOD:-128}
playback_ports=${MUTARA_JACK_PLAYBACK_PORTS:-0}
sync=
[ "${MUTARA_JACK_SYNC:-0}" = 1 ] && sync=-S

action=${1:?start or stop}
name=${2:?server name}
dir=${3:?state directory}
pidfile=$dir/jackd.pid
namefile=$dir/server-name
log=$dir/jackd.log

# jackd needs no session bus's audio device reservation; without a HOME it has nowhere to look
# for its settings.
export JACK_NO_AUDIO_RESERVATION=1
: "${HOME:=$dir}"
export HOME

stop_server() {
    [ -f "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    rm -f "$pidfile" "$namefile"
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    return 0
}

running() {
    jack_wait -s "$1" -c 2>/dev/null | grep -q '^running'
}

# start_server NAME LOG: starts a server under NAME and waits until it takes clients; on
# failure the reason is in LOG and nothing of the attempt is left running.
start_server() {
    if running "$1"; then
        echo "A JACK server \"$1\" runs already, not started from $dir" >"$2"
        return 1
    fi
    # Realtime scheduling for the server's and its clients' process threads: on a machine whose
    # every core is busy, a client thread that the scheduler holds back past its cycle loses
    # the MIDI it had to pass on. Where realtime scheduling is not allowed, jackd says so and
    # runs without it. A generous client time-out (10 s) keeps a client that falls behind from
    # being thrown out. 128 frames at 48 kHz by default: a period of 2.67 ms, so that MIDI
    # crosses the server quickly; the dummy driver waits a period's time (in us) each cycle.
    JACK_DEFAULT_SERVER="$1" setsid jackd ${MUTARA_JACK_VERBOSE:+-v} --realtime $sync -t 10000 -n "$1" \
        -d dummy -r 48000 -p "$period" -w $(((period * 1000000 + 24000) / 48000)) -C 0 \
        -P "$playback_ports" </dev/null >"$2" 2>&1 &
    pid=$!
    echo $pid >"$pidfile"
    # Up to 30 s for the server to take clients; a server that exits fails at once.
    i=0
    until running "$1"; do
        i=$((i + 1))
        if ! kill -0 "$pid" 2>/dev/null || [ $i -gt 300 ]; then
            kill -0 "$pid" 2>/dev/null && echo "(no clients taken within 30 s)" >>"$2"
            stop_server
            return 1
        fi
        sleep 0.1
    done
    echo "$1" >"$namefile"
    return 0
}

case $action in
start)
    mkdir -p "$dir"
    stop_server
    rm -f "$namefile" "$dir"/jackd-attempt-*.log
    attempt=1
    for candidate in "$name" "$name-2" "$name-3"; do
        if start_server "$candidate" "$log"; then
            echo "JACK server \"$candidate\" runs (pid $(cat "$pidfile"), log $log)"
            exit 0
        fi
        mv "$log" "$dir/jackd-attempt-$attempt.log"
        echo "JACK server \"$candidate\" did not start; trying another name" >&2
        attempt=$((attempt + 1))
    done
    echo "No JACK server could be started. What the servers said:" >&2
    attempt=1
    for candidate in "$name" "$name-2" "$name-3"; do
        echo "--- \"$candidate\":" >&2
        cat "$dir/jackd-attempt-$attempt.log" >&2
        attempt=$((attempt + 1))
    done
    exit 1
    ;;
stop)
    stop_server
    echo "JACK server of $dir stopped"
    ;;
*)
    echo "usage: $0 start|stop NAME DIR" >&2
    exit 2
    ;;
esac
