# Sourced by the scripts that run mutara under a real X server (Xvfb, xdotool), not run itself.
# Starts Xvfb on a free display and, when `window_manager` names one (openbox), that window
# manager on it; exits 77 (skipped) when Xvfb, xdotool or the window manager is missing or Xvfb
# cannot start. Then the caller writes the settings file "$work/mutara.ini" and calls
# start_mutara, which runs `$mutara` there with the in-process test MIDI device and the command
# trace (--trace-commands) into "$work/trace"; find_window and expect_line wait for what it does.
#
# Before sourcing, the caller sets `mutara` (the program) and `window_manager` (empty or openbox),
# and may set `x_screen`, the screen's size and depth (default 1024x768x24).
Skip=77

skip() {
    echo "SKIPPED: $*"
    exit "$Skip"
}
fail() {
    echo "FAILED: $*"
    echo "--- command trace:"
    cat "$work/trace" 2>/dev/null
    echo "--- mutara's standard error:"
    cat "$work/stderr" 2>/dev/null
    exit 1
}

command -v Xvfb >/dev/null || skip "Xvfb is not installed (script/bootstrap installs xvfb)"
command -v xdotool >/dev/null || skip "xdotool is not installed (script/bootstrap installs it)"
if [ -n "$window_manager" ]; then
    command -v "$window_manager" >/dev/null ||
        skip "$window_manager is not installed (script/bootstrap installs it)"
fi

work=$(mktemp -d)
xvfb=
wm=
program=
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# An X server on a display of its own. Not the lowest free one: a server of another test that is
# just ending may remove its socket after a new server took over its number, and no client
# would reach the new one. A display taken already (its lock file names another server), or a
# server that takes no client within 10 s, is given up for another.
# Sets `display` and `xvfb`.
display=
start_xvfb() {
    local attempt
    for attempt in 1 2 3 4 5; do
        display=$((100 + (RANDOM % 800)))
        Xvfb ":$display" -screen 0 "${x_screen:-1024x768x24}" -nolisten tcp >/dev/null 2>"$work/xvfb.log" &
        xvfb=$!
        for _ in $(seq 100); do
            kill -0 "$xvfb" 2>/dev/null || break
            # Ours only when the display's lock names our server: a client reaches the server
            # of another test on a number taken already before ours gives up on it.
            if DISPLAY=":$display" xdotool getdisplaygeometry >/dev/null 2>&1 &&
                [ "$(tr -d ' \n' <"/tmp/.X$display-lock" 2>/dev/null)" = "$xvfb" ]; then
                return 0
            fi
            sleep 0.1
        done
        kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
        xvfb=
    done
    return 1
}
if ! start_xvfb; then
    reason=$(tail -n 3 "$work/xvfb.log" 2>/dev/null | tr '\n' ' ')
    skip "Xvfb could not start${reason:+: $reason}"
fi

export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
export MUTARA_MIDI_API=test  # input and output device 0 exist, nothing answers a dump request
# The program's millisecond clock runs five times as fast: a receive's 10 s time-out passes in 2 s.
clock_speed=5
export MUTARA_TEST_CLOCK_SPEED=$clock_speed
export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/config"
export XDG_DATA_HOME="$work/data"  # the voice archive
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY

if [ -n "$window_manager" ]; then
    # openbox with its built-in settings: it places the windows, frames them and gives the
    # focus to a new window and to the one clicked.
    # An empty configuration of its own (no file at all makes openbox open a box about it).
    echo '<openbox_config xmlns="http://openbox.org/3.4/rc"/>' >"$work/openbox.xml"
    openbox --sm-disable --config-file "$work/openbox.xml" >"$work/wm.log" 2>&1 &
    wm=$!
    sleep 0.5
    kill -0 "$wm" 2>/dev/null || fail "openbox did not start: $(cat "$work/wm.log")"
fi

# Runs mutara on the display with the settings file and the command trace; further arguments
# (population files) are passed on. Sets `program`.
start_mutara() {
    (cd "$work" && exec "$mutara" --settings "$work/mutara.ini" --trace-commands "$@" \
        >"$work/trace" 2>"$work/stderr") &
    program=$!
}

# Waits up to $2 seconds (default 10) for a window whose name matches the pattern $1; prints
# its id.
find_window() {
    local pattern=$1 seconds=${2:-10} id
    for _ in $(seq $((seconds * 10))); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
        [ -n "$id" ] && echo "$id" && return 0
        kill -0 "$program" 2>/dev/null || fail "mutara ended"
        sleep 0.1
    done
    return 1
}

# Waits up to $2 seconds (default 10) for a line of the trace, from line $seen on, that is
# exactly $1.
seen=0
expect_line() {
    local line=$1 seconds=${2:-10}
    for _ in $(seq $((seconds * 10))); do
        if tail -n "+$((seen + 1))" "$work/trace" | grep -qxF -- "$line"; then
            seen=$(wc -l <"$work/trace")
            return 0
        fi
        kill -0 "$program" 2>/dev/null || fail "mutara ended while waiting for '$line'"
        sleep 0.1
    done
    fail "no '$line' in the trace"
}

