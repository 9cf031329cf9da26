// Degradations applied to rendered test audio: what real channels, converters
// and transports do to LTC. Every function is deterministic (noise comes from
// a seeded generator with a portable Gaussian transform), so a table of
// conditions gives the same audio on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessera::test {

/// Mean power (mean square) of the samples; 0 for an empty array.
double MeanPower(std::vector<float> const& inSamples);
/// Largest absolute sample value; 0 for an empty array.
float PeakLevel(std::vector<float> const& inSamples);

/// Adds white Gaussian noise at inSnrDb below the signal's mean power, drawn from a generator seeded with inSeed.
void AddWhiteNoise(std::vector<float>& ioSamples, double inSnrDb, std::uint64_t inSeed);
/// Multiplies every sample by the gain inGainDb (in dB).
void ApplyGain(std::vector<float>& ioSamples, double inGainDb);
/// Scales the samples so that their peak lies at inPeakDbfs (dB relative to full scale 1.0).
void ScaleToPeak(std::vector<float>& ioSamples, double inPeakDbfs);
/// Adds a constant offset of inFraction times the signal's peak level.
void AddDcOffset(std::vector<float>& ioSamples, double inFraction);
/// Negates every sample.
void InvertPolarity(std::vector<float>& ioSamples);
/// Plays the audio inSpeed times faster (0.8 to 1.2 and beyond): cubic interpolation, length / inSpeed samples.
std::vector<float> Resample(std::vector<float> const& inSamples, double inSpeed);
/// Fourth-order Butterworth low-pass at inCutoffHz (two bilinear-transform biquads), as an analogue channel does.
void LowPass(std::vector<float>& ioSamples, double inSampleRate, double inCutoffHz);
/// Rounds to a signed integer format of inBits bits (full scale 1.0), clipping at its limits.
void Quantise(std::vector<float>& ioSamples, int inBits);
/// Sets inLength samples from inStart to 0 (clipped to the array).
void Dropout(std::vector<float>& ioSamples, std::size_t inStart, std::size_t inLength);
/// Adds a sine of inFrequencyHz at inFraction times the signal's peak level.
void AddHum(std::vector<float>& ioSamples, double inSampleRate, double inFrequencyHz, double inFraction);
/// Puts inCount samples of silence in front of the audio.
void PrependSilence(std::vector<float>& ioSamples, std::size_t inCount);
/// Removes the first inCount samples (a recording that starts in the middle of a frame).
void DropLeading(std::vector<float>& ioSamples, std::size_t inCount);

}  // namespace tessera::test
