#!/usr/bin/env bash
# Installs the Debian packages the build needs; with --test the test peers too, with --bench also the benchmarks' peers.
# Quick when everything is present: apt runs only for what is missing.
set -euo pipefail

# netbase: /etc/services, where the stack looks up the "sip" service.
# libpulse, libsndfile and speexdsp: sound devices, sound files, their resampling and echo cancelling.
# libortp: the RTP sessions of the mixer.
# libx264: the H.264 encoder of the video codec set-up.
# Qt 6 Core and libsecret: the phone core's settings and its secret store; libxml2: the text of HTML messages.
# Qt 6 Widgets and Svg: the skinned windows and the pictures drawn for them at build time.
# libebook-contacts: the address-book plug-in host reads the persons of a vCard file with it.
# libpam0g-dev: the logged-in user authenticates before the preferences show a stored password.
# libebook1.2-dev: the address book over Evolution Data Server.
# tar and xz-utils: the update installer unpacks the signed .tar.xz package with them.
# ccache and lld: every preset compiles through ccache and links with lld.
build_packages=(cmake ninja-build g++ pkg-config ccache lld netbase libosip2-dev libssl-dev
  libgsm1-dev libspandsp-dev libavcodec-dev libavutil-dev libswresample-dev
  libpulse-dev libsndfile1-dev libspeexdsp-dev libortp-dev libx264-dev
  qt6-base-dev qt6-svg-dev libsecret-1-dev libxml2-dev tar xz-utils libpam0g-dev libebook1.2-dev libebook-contacts1.2-dev)
# clang-format-14 and clang-tidy-14: the format and static checks of scripts/test.sh; xdotool: keys typed into the
# program in its end-to-end test; python3-aiosmtpd: the mail relay the crash and support reports are sent to.
# xdg-utils and libglib2.0-bin: xdg-mime, xdg-open, gio and gdbus, the desktop's readers of the default URL handler
# and a bus caller for the dial entries' tests.
# python3 and curl: the update tests' loopback update server, and the update benchmark's fetch beside ours.
# evolution-data-server with python3-gi and the EBook and EDataServer typelibs: the address book's service and the
# other program that changes it in the tests.
# python3-dbus and python3-gi: the recording stand-in of the program that the plug-in tests start.
test_packages=(clang libclang-rt-14-dev libgtest-dev clang-format-14 clang-tidy-14
  kamailio kamailio-presence-modules kamailio-tls-modules kamailio-xml-modules
  baresip-core sipsak sip-tester coturn iproute2
  ffmpeg pulseaudio pulseaudio-utils openssl libxml2-utils
  dbus-daemon gnome-keyring dnsmasq-base python3-dbusmock
  xvfb xauth xdotool python3-aiosmtpd xdg-utils libglib2.0-bin python3 curl
  evolution-data-server python3-gi gir1.2-ebook-1.2 gir1.2-edataserver-1.2 python3-dbus fonts-liberation2)
# twinkle: the soft-phone the start-up benchmark compares the program with (--bench only).
bench_packages=(twinkle)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--test" || "${1:-}" == "--bench" ]]; then
  wanted+=("${test_packages[@]}")
fi
if [[ "${1:-}" == "--bench" ]]; then
  wanted+=("${bench_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
