#include "matrix/WaveSpectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kivo::matrix {

namespace {

float Db(float amplitude) {
    return amplitude > 0.0f ? std::max(kFloorDb, 20.0f * std::log10(amplitude)) : kFloorDb;
}

} // namespace

WaveSound MeasureWave(const float* points, int count, float fullScale) {
    WaveSound sound;
    sound.bandsDb.fill(kFloorDb);
    if (!points || count < 16 || !(fullScale > 0.0f))
        return sound;
    const int n = count;
    std::vector<float> x(static_cast<size_t>(n));
    double sumSq = 0;
    for (int i = 0; i < n; ++i) {
        const float y = std::isfinite(points[i]) ? points[i] / fullScale : 0.0f;
        sumSq += static_cast<double>(y) * y;
        // A Hann window keeps a tone in its own band.
        const float w = 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * i / (n - 1)));
        x[static_cast<size_t>(i)] = y * w;
    }
    sound.levelDb = Db(static_cast<float>(std::sqrt(sumSq / n) * std::numbers::sqrt2));
    // One turn in n steps, so that bin k at point i is entry (k i) mod n: no trigonometry per
    // call (the capture hands a wave over every pass).
    struct Turn {
        std::vector<float> cos, sin;
    };
    thread_local Turn turn;
    if (static_cast<int>(turn.cos.size()) != n) {
        turn.cos.resize(static_cast<size_t>(n));
        turn.sin.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double angle = 2.0 * std::numbers::pi * i / n;
            turn.cos[static_cast<size_t>(i)] = static_cast<float>(std::cos(angle));
            turn.sin[static_cast<size_t>(i)] = static_cast<float>(std::sin(angle));
        }
    }
    // Octave bands over the bins 1..n/2: a plain DFT of the few bins is cheap at this size.
    for (int band = 0; band < kBands; ++band) {
        const int from = 1 << band;
        const int to = std::min(n / 2, 2 << band);
        float loudest = 0;
        for (int k = from; k < to; ++k) {
            float re = 0, im = 0;
            for (int i = 0, step = 0; i < n; ++i) {
                re += x[static_cast<size_t>(i)] * turn.cos[static_cast<size_t>(step)];
                im -= x[static_cast<size_t>(i)] * turn.sin[static_cast<size_t>(step)];
                if ((step += k) >= n)
                    step -= n;
            }
            // A windowed sine of amplitude A gives A n / 4 in its bin.
            loudest = std::max(loudest, static_cast<float>(std::sqrt(re * re + im * im) * 4.0 / n));
        }
        sound.bandsDb[static_cast<size_t>(band)] = Db(loudest);
    }
    return sound;
}

float Compress(float db, float gain) {
    const float shifted = db + 20.0f * std::log10(std::max(gain, 0.01f));
    return std::clamp((shifted - kFloorDb) / -kFloorDb, 0.0f, 1.0f);
}

} // namespace kivo::matrix
