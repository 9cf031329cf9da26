#!/usr/bin/env bash
# Installs the release build into a staged prefix, builds examples/consumer
# against it as an outside project would, and runs it from a scratch directory.
# Then checks that the shared library exports only the public interface.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
stage=$build/consumer-stage
consumer=$build/consumer

rm -rf "$stage" "$consumer"
cmake --install "$build/release" --prefix "$stage"
cmake -S "$root/examples/consumer" -B "$consumer" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror"
cmake --build "$consumer"

libdir=$(dirname "$(find "$stage" -name 'libtessera.so' -print -quit)")
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
(cd "$run" && LD_LIBRARY_PATH="$libdir" "$consumer/app")
# The stream library's program reads and renders LTC without leaving a file behind.
stream_run=$(mktemp -d)
trap 'rm -rf "$run" "$stream_run"' EXIT
(cd "$stream_run" && LD_LIBRARY_PATH="$libdir" "$consumer/stream_app" | tail -n 3)
if [ -n "$(ls -A "$stream_run")" ]; then
  echo "the stream library left files in the working directory:" >&2
  ls -A "$stream_run" >&2
  exit 1
fi

# Exported symbols: the library's public classes and functions, the host layers
# its headers name, and what C++ itself needs across the boundary (standard
# template instances, and the type information of Boost's exception wrappers so
# that hosts can catch them). Anything else, the encoder above all, is a leak.
symbols=$(nm -D --defined-only --format=just-symbols "$libdir/libtessera.so" | c++filt)
allowed='^((typeinfo|typeinfo name|vtable) for )?(void )?('
allowed+='tessera::(SmpteLtcFrame|Decoder)::|tessera::(ComputeSampleCountPerBlock|ComputeSampleCountPerBit|ceil|floor)\(|'
allowed+='tessera::utility::(ConvertSamplePositionToTimecode|ConvertTimecodeToSamplePosition)\(|'
allowed+='corbel::|plinth::|assayer::|std::|'
allowed+='boost::(wrapexcept<|exception\b|exception_detail::clone_base))'
leaks=$(grep -Ev "$allowed" <<<"$symbols" || true)
forbidden=$(grep -E 'BiPhaseMarkEncoder|SampleFifo|vantor::|tessera::kSyncWord\b|decoder_detail|tessera::test' <<<"$symbols" || true)
if [ -n "$leaks" ] || [ -n "$forbidden" ]; then
  echo "libtessera.so exports symbols outside its public interface:" >&2
  printf '%s\n' "$leaks" "$forbidden" | sed '/^$/d' >&2
  exit 1
fi
for needed in 'tessera::SmpteLtcFrame::GetTime() const' 'tessera::Decoder::GetNextFrame(' \
              'corbel::TimeToHMSF(' 'corbel::TimecodeToTime(' 'plinth::UTF8to16(' \
              'plinth::SmallBlockAllocator::Allocate(' 'tessera::ComputeSampleCountPerBit('; do
  if ! grep -qF "$needed" <<<"$symbols"; then
    echo "libtessera.so does not export $needed" >&2
    exit 1
  fi
done

# The stream library exports its public classes and functions only: no internal stage,
# no private implementation, no copy of the encoder or the host layers it carries.
stream_symbols=$(nm -D --defined-only --format=just-symbols "$libdir/libtessera-stream.so" | c++filt)
stream_allowed='^((typeinfo|typeinfo name|vtable) for )?(void )?('
stream_allowed+='tessera::(Reader|Generator|Timeline|ReaderFrame)::|'
stream_allowed+='tessera::(GetLabelsPerSecond|IsDropFrame|IsPulledDown|GetFramesPerSecond|GetFrameRate|GetTimeDisplay|'
stream_allowed+='GetLtcRateName|GetLtcRateDisplayName|ParseLtcRate|IsSupportedLabelRate|LabelsPerDay|LabelToFrameIndex|'
stream_allowed+='FrameIndexToLabel|NextLabel|IsSuccessor|FormatLabel|ParseLabel)(\[abi:cxx11\])?\(|std::|boost::)'
stream_leaks=$(grep -Ev "$stream_allowed" <<<"$stream_symbols" || true)
stream_forbidden=$(grep -E '::State::|tessera::reader::|BiPhaseMarkEncoder|SampleFifo|vantor::|corbel::|plinth::' <<<"$stream_symbols" || true)
if [ -n "$stream_leaks" ] || [ -n "$stream_forbidden" ]; then
  echo "libtessera-stream.so exports symbols outside its public interface:" >&2
  printf '%s\n' "$stream_leaks" "$stream_forbidden" | sed '/^$/d' | sort -u >&2
  exit 1
fi
for needed in 'tessera::Reader::Feed(' 'tessera::Generator::Render(' 'tessera::Timeline::Add(' 'tessera::ParseLtcRate('; do
  if ! grep -qF "$needed" <<<"$stream_symbols"; then
    echo "libtessera-stream.so does not export $needed" >&2
    exit 1
  fi
done
echo "consumer built and ran against the staged install; exports are the public interface"
