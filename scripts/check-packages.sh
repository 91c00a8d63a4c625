#!/usr/bin/env bash
# Builds the Debian packages, checks what they hold, then (as root, where dpkg
# is) installs them, signs a form through the installed service and with a C
# program built from kvq-dev by `pkg-config --cflags --libs kvq` alone, and
# purges them again. Usage: scripts/check-packages.sh   (after a default build)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
rm -rf build/packages
cmake --build --preset default --target package
ls -l build/packages/*.deb
/usr/bin/python3 tests/packaging/check_packages.py build/packages build
set +e
/usr/bin/python3 tests/packaging/install_test.py build/packages "$PWD"
code=$?
set -e
if [ "$code" = 77 ]; then
  echo "check-packages: install test skipped"
  exit 0
fi
exit "$code"
