#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # device link and control
  rapidjson-dev libhidapi-dev
  # signature replay: the trajectory XML
  libtinyxml2-dev
  # HTTP transfers
  libcurl4-openssl-dev
  # Word-to-PDF conversion (headless office suite, ~82 MB download, ~260 MB installed)
  libreoffice-writer-nogui
  # service host (session lookup, readiness notification)
  libsystemd-dev
  # images, text and PDF (signing simulator, replay)
  libcairo2-dev libpango1.0-dev libqpdf-dev
  # the image methods: pictures decoded, combined and encoded; printing, and
  # the private print server the printing test starts
  libopencv-dev libcups2-dev cups-daemon cups-client
  # camera frames decoded by the JPEG library straight into the pixels drawn
  libjpeg62-turbo-dev
  # the ID card's faces: the two Chinese families mapped through fontconfig
  # to fonts that hold the characters (pictures through OpenCV, above); the
  # simulator's template forms are Chinese text in the first of them
  zlib1g-dev fontconfig fonts-arphic-uming fonts-arphic-ukai
  # (the same two fonts draw the Chinese texts of the demo page in Chromium
  # and of GTK windows, through fontconfig's fallback)
  # windows on a desktop (GTK 3), and the window tests under a virtual X server
  libgtk-3-dev xvfb xauth
  # the replay viewer's test finds its window on the virtual X server
  x11-utils
  # the signing tests check the signed document with qpdf --check
  qpdf
  # signed documents rendered to pictures for a look by eye (pdftoppm)
  poppler-utils
  # udevadm, for the check of the terminal's udev rule (in a container it
  # installs without starting the daemon)
  udev
  # the check of the shipped log rotation (logrotate -d, and a rotation of a
  # log held open for appending)
  logrotate
  # test clients
  python3 python3-websockets
  # the Java sample (examples/java) and its test: a JDK to compile and run it,
  # and JNA, through which it calls the control's C interface
  openjdk-17-jdk-headless libjna-java
  # end-to-end test of the demo page (headless)
  chromium
  # Debian packages (CPack): dependencies read off the programs by
  # dpkg-shlibdeps, which CPack runs on the files that "file" calls ELF
  dpkg-dev file
  # fuzzing: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # the benchmarks' baseline for MD5 (libcrypto, linked by no product)
  libssl-dev
  # the message benchmark's anchor: a WebSocket echo server on Boost.Beast
  # (header-only; linked by no product)
  libboost-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Node.js and npm drive the browser test; a machine may carry its own build
# of them (which brings npm along), so Debian's are added only when missing.
if ! command -v node >/dev/null 2>&1; then PACKAGES+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(npm); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
