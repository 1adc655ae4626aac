# Runs inside the test guest, as root, in the host's file system (read-only; /tmp and /run are
# the guest's memory). Arguments: the kernel test binary and the data folder. First without a
# udev daemon (the kernel's own events, hidraw's default permissions), then with the host's
# systemd-udevd loading the shipped rule.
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

echo "kivo-guest: tests with udev and the shipped rule"
mkdir -p /run/udev/rules.d
cp "$data/udev/70-kivo-hub.rules" /run/udev/rules.d/
# In place of logind, which gives the seat's user an ACL on every node tagged "uaccess".
echo 'SUBSYSTEM=="hidraw", TAG=="uaccess", OWNER="nobody"' >/run/udev/rules.d/71-kivo-test-seat.rules
/lib/systemd/systemd-udevd --daemon >/dev/null 2>&1 || { echo "kivo-guest: systemd-udevd did not start"; status=1; }
udevadm settle --timeout=10
"$tests" --gtest_brief=1 --gtest_filter='*WithUdev*:KernelPlugging.*:KernelJourney.*' || status=1
udevadm control --exit 2>/dev/null

end=$(cut -d' ' -f1 /proc/uptime)
echo "kivo-guest: tests took $(awk "BEGIN { print $end - $start }") s"
echo "kivo-guest-status $status"
