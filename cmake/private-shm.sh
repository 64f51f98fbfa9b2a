#!/bin/sh
# Runs a test program with its arguments. When the last argument is --private-shm, that is
# taken away and the program runs in a mount namespace of its own with a /dev/shm of its own,
# where JACK keeps its servers' registry and its clients' sockets: a test that starts a JACK
# server of its own then shares nothing with the other tests. (JACK names a client's socket
# after the client alone, not after its server, so two "Mutara" clients on two servers in one
# /dev/shm take each other's socket.)
last=
for arg in "$@"; do last=$arg; done
if [ "$last" = --private-shm ]; then
    program=$1
    shift
    count=$#
    for arg in "$@"; do
        count=$((count - 1))
        [ $count -eq 0 ] || set -- "$@" "$arg"
        shift
    done
    exec unshare -m sh -c 'mount -t tmpfs tmpfs /dev/shm && exec "$0" "$@"' "$program" "$@"
fi
exec "$@"
