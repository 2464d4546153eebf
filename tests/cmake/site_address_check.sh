#!/usr/bin/env bash
# Configures the project with web addresses that the game cannot use as they
# are and expects each to be refused at once with one clear message, and a
# good address to pass that check.
#
#   site_address_check.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect_refused() {
    local variable=$1 value=$2
    rm -rf "$work/build"
    if output=$(cmake -S "$source_dir" -B "$work/build" -G Ninja "-D$variable=$value" 2>&1); then
        echo "FAIL: $variable=$value was accepted"
        failures=$((failures + 1))
    elif ! grep -q "$variable must be http://host or http://host:port" <<<"$output"; then
        echo "FAIL: $variable=$value refused without the message:"
        echo "$output" | tail -5
        failures=$((failures + 1))
    else
        echo "ok: $variable=$value refused"
    fi
}

expect_refused TOVRIKA_RANKING_SERVER "http://ranking.example/"
expect_refused TOVRIKA_RANKING_SERVER "http://user:secret@ranking.example"
expect_refused TOVRIKA_RANKING_SERVER "https://ranking.example"
expect_refused TOVRIKA_RANKING_SERVER "http://ranking.example:0"
expect_refused TOVRIKA_RANKING_SERVER "http://ranking.example:65536"
expect_refused TOVRIKA_RANKING_SERVER "ranking.example"
expect_refused TOVRIKA_MAKER_SITE "http://maker.example/path"
expect_refused TOVRIKA_MAKER_SITE "http://maker.example:80/"

# A good pair passes the check (the rest of the configuration may still
# run; only the message matters here).
rm -rf "$work/build"
output=$(cmake -S "$source_dir" -B "$work/build" -G Ninja -DTOVRIKA_BUILD_TESTS=OFF -DTOVRIKA_BUILD_BENCH=OFF \
    "-DTOVRIKA_RANKING_SERVER=http://[::1]:8642" "-DTOVRIKA_MAKER_SITE=http://maker.example" 2>&1)
if grep -q "must be http://host" <<<"$output"; then
    echo "FAIL: good addresses refused"
    failures=$((failures + 1))
else
    echo "ok: http://[::1]:8642 and http://maker.example accepted"
fi
exit $((failures > 0))
