#!/bin/sh
# Starts or stops the JACK server that the MIDI tests of one build use.
#   mutara-jack-server.sh start NAME DIR   start `jackd -n NAME` (dummy driver, no realtime),
#                                          wait until it takes clients; pid and log in DIR
#   mutara-jack-server.sh stop NAME DIR    stop the server started so, if it still runs
# A server left behind by an interrupted run under the same name is stopped first.
set -u

action=${1:?start or stop}
name=${2:?server name}
dir=${3:?state directory}
pidfile=$dir/jackd.pid
log=$dir/jackd.log

# jackd needs neither a realtime scheduler nor the session bus's audio device reservation;
# without a HOME it has nowhere to look for its settings.
export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="$name"
: "${HOME:=$dir}"
export HOME

stop_server() {
    [ -f "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    rm -f "$pidfile"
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

case $action in
start)
    mkdir -p "$dir"
    stop_server
    if jack_wait -s "$name" -c 2>/dev/null | grep -q '^running'; then
        echo "A JACK server \"$name\" runs already, not started from $dir; stop it first" >&2
        exit 1
    fi
    # 128 frames at 48 kHz: a period of 2.67 ms, so that MIDI crosses the server quickly but
    # a busy machine (tests run in parallel) still keeps up. A generous client time-out keeps
    # a client that falls behind from being thrown out.
    setsid jackd --no-realtime -t 10000 -n "$name" -d dummy -r 48000 -p 128 -w 2667 -C 0 -P 0 \
        </dev/null >"$log" 2>&1 &
    pid=$!
    echo $pid >"$pidfile"
    # Up to 20 s for the server to take clients; a server that exits fails at once.
    i=0
    until jack_wait -s "$name" -c 2>/dev/null | grep -q '^running'; do
        i=$((i + 1))
        if ! kill -0 "$pid" 2>/dev/null || [ $i -gt 200 ]; then
            echo "JACK server \"$name\" did not start; its log:" >&2
            cat "$log" >&2
            stop_server
            exit 1
        fi
        sleep 0.1
    done
    echo "JACK server \"$name\" runs (pid $(cat "$pidfile"), log $log)"
    ;;
stop)
    stop_server
    echo "JACK server \"$name\" stopped"
    ;;
*)
    echo "usage: $0 start|stop NAME DIR" >&2
    exit 2
    ;;
esac
