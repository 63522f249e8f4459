#!/usr/bin/env bash
# The Debian package as a distribution would check it: built with CPack from
# this build folder, then lintian with no error and no warning (pedantic
# tags shown); the manual page renders without a warning.
#   package_test.sh BUILD_DIR MAN_PAGE
set -uo pipefail
build=$1
man_page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack could not build the package"
else
    package=$(ls "$work"/veltrascope_*.deb)
    lintian --pedantic --info --fail-on error,warning "$package" || fail "lintian reports an error or a warning"
    contents=$(dpkg-deb -c "$package")
    for file in usr/share/man/man1/veltrascope.1.gz usr/share/doc/veltrascope/copyright \
                usr/share/doc/veltrascope/changelog.gz usr/share/applications/com.veltrascope.Veltrascope.desktop; do
        grep -q " \./$file\$" <<<"$contents" || fail "the package lacks $file"
    done
fi

warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$man_page" 2>&1)
[[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"

[[ $failures -eq 0 ]] && echo "package: all checks passed"
exit $((failures > 0))
