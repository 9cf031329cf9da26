// Running sums for a least-squares line, and the nominal frame length as an
// exact fraction.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tessera::timeline {

/// Centred running sums of points (x, y) for a least-squares line: the means and the centred second
/// moments, updated one point at a time (Welford's recurrence) on the points' distances from the first
/// point. Unlike raw sums of x, x^2 and x y, nothing here grows with the distance of the points from the
/// origin, so no digits cancel.
struct LineSums {
    std::int64_t count = 0;
    double originX = 0.0;  ///< the first point, which the means are kept from
    double originY = 0.0;
    double meanX = 0.0;    ///< mean of x - originX
    double meanY = 0.0;    ///< mean of y - originY
    double sxx = 0.0;      ///< sum of (x - mean x)^2
    double sxy = 0.0;      ///< sum of (x - mean x) (y - mean y)
    double syy = 0.0;      ///< sum of (y - mean y)^2

    void Add(double inX, double inY) noexcept {
        if (count == 0) {
            originX = inX;
            originY = inY;
        }
        ++count;
        double const x = inX - originX;
        double const y = inY - originY;
        double const n = static_cast<double>(count);
        double const dx = x - meanX;
        double const dy = y - meanY;
        meanX += dx / n;
        meanY += dy / n;
        sxx += dx * (x - meanX);
        sxy += dx * (y - meanY);
        syy += dy * (y - meanY);
    }
    /// The mean of x.
    double MeanX() const noexcept { return originX + meanX; }
    /// The mean of y.
    double MeanY() const noexcept { return originY + meanY; }
};

/// Pooled sums of several groups of points that share one slope and have one intercept each.
struct PooledSums {
    std::int64_t count = 0;
    int groups = 0;
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;

    void Add(LineSums const& inSums) noexcept {
        if (inSums.count == 0) return;
        count += inSums.count;
        ++groups;
        sxx += inSums.sxx;
        sxy += inSums.sxy;
        syy += inSums.syy;
    }
    /// The shared slope; 0 when the x values do not spread (fewer than two points in every group).
    double Slope() const noexcept { return sxx > 0.0 ? sxy / sxx : 0.0; }
    /// Degrees of freedom left for the scatter about the lines: one intercept per group and the slope.
    std::int64_t Freedom() const noexcept { return count - groups - 1; }
    /// The variance of a point about its line; infinite without freedom left.
    double ResidualVariance() const noexcept {
        if (Freedom() <= 0 || sxx <= 0.0) return std::numeric_limits<double>::infinity();
        double const sse = syy - Slope() * sxy;
        return sse > 0.0 ? sse / static_cast<double>(Freedom()) : 0.0;
    }
    /// The variance of the slope; infinite without freedom left.
    double SlopeVariance() const noexcept {
        double const variance = ResidualVariance();
        return std::isinf(variance) ? variance : variance / sxx;
    }
};

/// The nominal length of a frame in samples, sample rate / frames per second, kept as an exact fraction
/// numerator / denominator when the sample rate is a whole number of millihertz (every rate in use),
/// and as a double otherwise.
class NominalPeriod {
public:
    NominalPeriod() = default;
    /// inFpsNumerator / inFpsDenominator frames per second at inSampleRate samples per second.
    NominalPeriod(double inSampleRate, std::int64_t inFpsNumerator, std::int64_t inFpsDenominator) noexcept;

    /// The length as a double.
    double Value() const noexcept { return value; }
    /// inCount frame lengths in samples, rounded once (exact to the last bit for the fraction).
    double Times(std::int64_t inCount) const noexcept;

private:
    std::int64_t numerator = 0;  // 0: no exact fraction
    std::int64_t denominator = 1;
    double value = 0.0;
};

}  // namespace tessera::timeline
