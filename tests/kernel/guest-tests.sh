# Runs inside the test guest, as root, in the host's file system (read-only; /tmp and /run are
# the guest's memory). Arguments: the kernel test binary and the data folder. First without a
# udev daemon (the kernel's own events, hidraw's default permissions), then with the host's
# systemd-udevd, before and after the shipped rule is loaded, and last the program itself.
tests=$1
data=$2
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
# udevadm would see the chroot and ignore every request (settle, control).
export SYSTEMD_IGNORE_CHROOT=1
export HOME=/tmp/home TMPDIR=/tmp GTEST_COLOR=no
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$HOME"
status=0

echo "kivo-guest: tests without udev"
start=$(cut -d' ' -f1 /proc/uptime)
"$tests" --gtest_brief=1 --gtest_filter='-*WithUdev*' || status=1

echo "kivo-guest: tests with udev, first without the shipped rule"
mkdir -p /run/udev/rules.d
# In place of logind, which gives the seat's user an ACL on every node tagged "uaccess".
echo 'SUBSYSTEM=="hidraw", TAG=="uaccess", OWNER="nobody"' >/run/udev/rules.d/71-kivo-test-seat.rules
/lib/systemd/systemd-udevd --daemon >/dev/null 2>&1 || { echo "kivo-guest: systemd-udevd did not start"; status=1; }
udevadm settle --timeout=10
"$tests" --gtest_brief=1 --gtest_filter='*WithUdevButNoRule*' || status=1

echo "kivo-guest: tests with udev and the shipped rule"
rm -f /etc/udev/rules.d/70-kivo-hub.rules
cp "$data/udev/70-kivo-hub.rules" /run/udev/rules.d/
udevadm control --reload-rules
"$tests" --gtest_brief=1 --gtest_filter='*WithUdev*:KernelPlugging.*:*KernelJourney*-*WithUdevButNoRule*' || status=1
udevadm control --exit 2>/dev/null

# The program itself, as a user starts it at log-in (minimised, no screen here), against a
# keyboard the bridge tool makes: it must find /dev/hidraw0 and read the keyboard through.
echo "kivo-guest: the program against the bridge tool"
build=$(dirname "$(dirname "$(dirname "$tests")")")
mkfifo /tmp/bridge.in
"$build/tests/kernel/kivo-uhid-bridge" --model 101 --link 0 </tmp/bridge.in >/tmp/bridge.out 2>&1 &
bridge=$!
exec 3>/tmp/bridge.in
seen() { grep -q "$1" /tmp/bridge.out; }
wait_for() { # pattern seconds
    i=0
    while ! seen "$1"; do
        i=$((i + 1))
        [ $i -gt $(($2 * 10)) ] && return 1
        sleep 0.1
    done
}
if wait_for '^plugged' 10; then
    udevadm settle --timeout=10
    mkdir -p /tmp/hub/config /tmp/hub/data /tmp/hub/run
    chmod 700 /tmp/hub/run
    QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=/tmp/hub/config XDG_DATA_HOME=/tmp/hub/data \
        XDG_RUNTIME_DIR=/tmp/hub/run ASAN_OPTIONS=detect_leaks=0 "$build/kivo-hub" -autorun >/tmp/hub.log 2>&1 &
    hub=$!
    hub_start=$(cut -d' ' -f1 /proc/uptime)
    # The device information (0x12), then the end of the whole read (0x11 after the layers).
    if wait_for '^report 00 AA 12' 60 && wait_for '^report 00 AA 20' 60 && wait_for '^report 00 AA 11' 30; then
        sleep 1
        commands=$(awk '/^report/ { if ($4 != last) printf "%s ", $4; last = $4 }' /tmp/bridge.out)
        hub_took=$(awk "BEGIN { print $(cut -d' ' -f1 /proc/uptime) - $hub_start }")
        echo "kivo-guest: the program read the keyboard through /dev/hidraw0 in $hub_took s ($(grep -c '^report' /tmp/bridge.out) reports; commands $commands)"
    else
        echo "kivo-guest: the program did not read the keyboard; what the keyboard received:"
        cat /tmp/bridge.out
        echo "kivo-guest: the program's output:"
        cat /tmp/hub.log
        status=1
    fi
    kill $hub 2>/dev/null
    wait $hub 2>/dev/null
else
    echo "kivo-guest: the bridge tool did not plug its keyboard:"
    cat /tmp/bridge.out
    status=1
fi
echo quit >&3
exec 3>&-
wait $bridge 2>/dev/null

end=$(cut -d' ' -f1 /proc/uptime)
echo "kivo-guest: tests took $(awk "BEGIN { print $end - $start }") s"
echo "kivo-guest-status $status"
