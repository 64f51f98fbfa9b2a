#!/usr/bin/env bash
# Runs a test program with its arguments. When the last argument is --private-shm, that is
# taken away and the program runs in a mount namespace of its own with a /dev/shm of its own,
# where JACK keeps its servers' registry and its clients' sockets: a test that starts a JACK
# server of its own then shares nothing with the other tests. (JACK names a client's socket
# after the client alone, not after its server, so two "Mutara" clients on two servers in one
# /dev/shm take each other's socket.)
args=("$@")
if [ "${args[-1]}" = --private-shm ]; then
    unset 'args[-1]'
    exec unshare -m sh -c 'mount -t tmpfs tmpfs /dev/shm && exec "$@"' sh "${args[@]}"
fi
exec "$@"
