#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing tessera need.
# Only missing packages are installed; needs root (or sudo) when any are missing.
set -euo pipefail

packages=(
  # tessera stamp: iXML documents; its tests read the stamp back with mediainfo and ffprobe
  libpugixml-dev mediainfo ffmpeg
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libboost-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libcli11-dev nlohmann-json3-dev libfmt-dev
  libltc-dev
  # decode: containers and codecs through FFmpeg's libraries, where Ogg files end (libogg);
  # the media tests make containers with the ffmpeg program (listed above)
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libogg-dev
  # tessera generate and listen: JACK clients; their tests start a server with the dummy driver
  libjack-jackd2-dev jackd2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
