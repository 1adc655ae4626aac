#pragma once

// What the matrix presets hear: the seven bands and the loudness measured from the capture's
// wave itself, in dB below full scale, and the compressive curve that turns them into 0..1
// with room above a loud song (the amplitude slider shifts the curve).

#include "matrix/MatrixPicture.h"

#include <array>

namespace kivo::matrix {

// Below this the screen stays dark; full scale lights it fully at gain 1.
inline constexpr float kFloorDb = -60.0f;

struct WaveSound {
    std::array<float, kBands> bandsDb{}; // loudest bin of each band, dBFS of a sine
    float levelDb = kFloorDb;            // the wave's rms as the dBFS of a sine
};

// Measures `points` y values of the capture's wave (12000 a second; `fullScale` is the value a
// full-scale sample has there). The bands are octaves of the 47 Hz bins: 47-94 Hz, 94-188 Hz
// ... 3-6 kHz. Silence, broken values or no points give kFloorDb everywhere. Any thread.
WaveSound MeasureWave(const float* points, int count, float fullScale);

// dBFS plus the gain (a factor, 0..2) on the compressive scale: kFloorDb and below 0, full
// scale 1.
float Compress(float db, float gain);

} // namespace kivo::matrix
