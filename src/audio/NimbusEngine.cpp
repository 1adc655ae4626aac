/*
 * Gives each layout item a colour for every tick, taken from the sound analysis, the Visualizer's
 * picture or a loaded image. The setters store their values under lock_, and Tick copies them all
 * out in one go, so rendering itself runs without that lock. RenderNimbus first places the items
 * on a 0-1 square and then lets the mode decide how a place becomes a colour; the hue and picture
 * position that must survive to the next frame live in motion_. Tick publishes the result by
 * swapping slots of a triple buffer, and ReadLatest swaps the newest one out for readers.
 */
#include "audio/NimbusEngine.h"

#include "audio/Visualizer.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Where an item sits on the keyboard, 0-1 each way: u from left to right, v from the bottom
// row up. Bars spread evenly along their own strip.
struct Place {
    float u = 0.5f, v = 0.5f;
    bool onGrid = false;
};

// The result runs parallel to layout.items. A key outside the grid keeps the default middle place
// with onGrid false, which is how the renderer tells it from a real place.
std::vector<Place> PlacesOf(const NimbusLayout& layout) {
    const int rows = std::clamp(layout.rowCount, 0, nimbus::kMaxGridRows);
    const int cols = std::clamp(layout.colCount, 0, nimbus::kMaxGridColumns);
    std::vector<Place> places(layout.items.size());
    // A strip is a run of bar items whose codes follow each other.
    size_t stripStart = 0;
    // Gives each LED the middle of its share of the strip: four LEDs get u = 0.125, 0.375, 0.625
    // and 0.875. The callers close a strip only when it holds at least one bar, so length is never
    // zero.
    const auto closeStrip = [&](size_t end) {
        const size_t length = end - stripStart;
        for (size_t i = stripStart; i < end; ++i)
            places[i].u = (static_cast<float>(i - stripStart) + 0.5f) / static_cast<float>(length);
    };
    for (size_t i = 0; i < layout.items.size(); ++i) {
        const NimbusItem& item = layout.items[i];
        if (item.bar) {
            // Codes 10, 11, 12, 20, 21 make two strips, and each of them spans the full width on
            // its own.
            const bool runsOn = i > 0 && layout.items[i - 1].bar && layout.items[i - 1].code + 1 == item.code;
            if (!runsOn) {
                if (i > stripStart && layout.items[stripStart].bar)
                    closeStrip(i);
                stripStart = i;
            }
            continue;
        }
        if (i > stripStart && layout.items[stripStart].bar)
            closeStrip(i);
        // A key ends the strip before it, and the next strip can start after the key at the
        // earliest. Bars then find i equal to stripStart and have nothing to close.
        stripStart = i + 1;
        if (rows > 0 && cols > 0 && item.row >= 0 && item.row < rows && item.column >= 0 &&
            item.column < cols) {
            places[i].u = (static_cast<float>(item.column) + 0.5f) / static_cast<float>(cols);
            // Row 0 is the top row while v grows upwards, hence the flip: with 6 rows, row 0 gets
            // about 0.92 and row 5 about 0.08.
            places[i].v = (static_cast<float>(rows - 1 - item.row) + 0.5f) / static_cast<float>(rows);
            places[i].onGrid = true;
        }
    }
    // A strip that reaches the end of the list has no later item to close it, so it is closed
    // here.
    if (stripStart < layout.items.size() && layout.items[stripStart].bar)
        closeStrip(layout.items.size());
    return places;
}

// u = 0.5 picks band 32. The clamp keeps u = 1.0, which would give 64, inside the array.
float BandAt(const std::array<float, 64>& bands, float u) {
    return bands[static_cast<size_t>(std::clamp(static_cast<int>(u * 64.0f), 0, 63))];
}

float Lit(bool on) {
    return on ? 1.0f : 0.0f;
}

// How strongly light layer `layer` (1-12) lights an item at `place` (0-1). Bars have no row,
// so the bar layers use their level directly.
float LayerIntensity(int layer, const Place& p, bool bar, const NimbusAudio& a) {
    const float band = BandAt(a.bands64, p.u);
    // Distance from the middle column, 0 there and 1 at either edge, so u = 0.25 and u = 0.75 read
    // the same band in layer 10.
    const float centre = std::abs(p.u - 0.5f) * 2.0f;
    switch (layer) {
    case 1: // spectrum bars rising from the bottom row
        // A key lights when the band exceeds its height: with 6 rows a band of 0.5 lights the
        // lower three. Keys have v above 0, so a silent band lights none.
        return bar ? band : Lit(band > p.v);
    case 2: // the level on every key
        return a.level;
    case 3: // a flash on every beat
        // A beat shows at half brightness or more, even when its strength is small.
        return a.beat ? std::max(a.strength, 0.5f) : a.strength;
    case 4: // bass on the left third
        return p.u < 1.0f / 3 ? a.low : 0.0f;
    case 5: // mids in the middle third
        return p.u >= 1.0f / 3 && p.u < 2.0f / 3 ? a.mid : 0.0f;
    case 6: // treble on the right third
        return p.u >= 2.0f / 3 ? a.high : 0.0f;
    case 7: // the peak rising from the bottom
        return bar ? a.peak : Lit(a.peak > p.v);
    case 8: // a ring growing from the middle with the level
        // Everything nearer than the level lights, so the shape is filled. Bars keep v = 0.5 and
        // are therefore measured along u alone.
        return Lit(std::hypot(p.u - 0.5f, p.v - 0.5f) * 2.0f < a.level);
    case 9: // spectrum bars hanging from the top row
        return bar ? band : Lit(band > 1.0f - p.v);
    case 10: // spectrum from the middle outward
        return bar ? BandAt(a.bands64, centre) : Lit(BandAt(a.bands64, centre) > p.v);
    case 11: // the bass on every key
        return a.low;
    case 12: // treble sparkle on every other column
        return static_cast<int>(p.u * 64.0f) % 2 == 0 ? a.high : 0.0f;
    default:
        return 0.0f;
    }
}

// Adding 0.5 rounds to the nearest step, so 0.5 becomes 128. The clamp keeps levels above 1 from
// overflowing a colour channel.
int ByteOf(float intensity) {
    return static_cast<int>(std::clamp(intensity, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Scales the three channels separately in whole numbers: at intensity 0.5 a channel of 200 becomes
// 200 * 128 / 255 = 100.
uint32_t ScaleBy(uint32_t colour, float intensity) {
    const int k = ByteOf(intensity);
    const auto channel = [&](int shift) {
        return static_cast<int>((colour >> shift) & 0xFF) * k / 255;
    };
    return MakeColour(channel(0), channel(8), channel(16));
}

// Takes the nearest pixel without blending. Width and height must be above zero, or the clamp
// bounds would cross, and frame must be a valid index. v is flipped because pixel rows start at
// the top.
uint32_t SamplePicture(const NimbusPicture& image, int frame, float u, float v) {
    const int x = std::clamp(static_cast<int>(u * static_cast<float>(image.width)), 0, image.width - 1);
    const int y =
        std::clamp(static_cast<int>((1.0f - v) * static_cast<float>(image.height)), 0, image.height - 1);
    const std::vector<uint32_t>& pixels = image.frames[static_cast<size_t>(frame)];
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
    // A frame with fewer pixels than its size promises reads as black past its end.
    return at < pixels.size() ? pixels[at] & 0xFFFFFF : 0;
}

// Needs at least one frame, because the step below divides by the count. Unused time is carried
// over: with delays of 100 ms, 250 ms moves two frames on and leaves 50 ms.
void AdvancePicture(const NimbusPicture& image, int elapsedMs, NimbusMotion& motion) {
    const int count = static_cast<int>(image.frames.size());
    // The picture may have been replaced by one with fewer frames since the last tick.
    if (motion.pictureFrame >= count)
        motion.pictureFrame = 0;
    motion.pictureElapsedMs += std::max(elapsedMs, 0);
    // At most one lap per tick: a long pause does not spin through the whole animation.
    for (int steps = 0; steps < count; ++steps) {
        const size_t at = static_cast<size_t>(motion.pictureFrame);
        const int delay = at < image.delaysMs.size() && image.delaysMs[at] > 0 ? image.delaysMs[at] : 100;
        if (motion.pictureElapsedMs < delay)
            return;
        motion.pictureElapsedMs -= delay;
        motion.pictureFrame = (motion.pictureFrame + 1) % count;
    }
    // Reached only after a whole lap, which ends on the frame it began with; the time still left
    // over is dropped.
    motion.pictureElapsedMs = 0;
}

} // namespace

int GridRowY(int row, int rowCount) {
    if (rowCount <= 0)
        return 0;
    const int step = 62 / rowCount;
    return std::clamp(static_cast<int>(row * step + 2 + step * 0.5), 0, kPictureHeight - 1);
}

// The whole-number step is taken first: 16 columns give 15, so column 15 samples x = 225.
int GridColX(int column, int colCount) {
    if (colCount <= 0)
        return 0;
    return std::clamp(column * (255 / colCount), 0, kPictureWidth - 1);
}

void RenderNimbus(const NimbusLayout& layout, const NimbusSettings& settings, const NimbusAudio& audio,
                  const Picture* picture, const NimbusPicture* image, int elapsedMs, NimbusMotion& motion,
                  std::vector<uint32_t>& out) {
    // Everything starts black, so an early return or a skipped item leaves its LEDs dark and out
    // still matches the layout in length.
    out.assign(layout.items.size(), 0);
    const std::vector<Place> places = PlacesOf(layout);
    // The same limits as in PlacesOf, so the sampling points agree with the grid that decided
    // onGrid, even for a layout that did not pass through SetLayout.
    const int rows = std::clamp(layout.rowCount, 0, nimbus::kMaxGridRows);
    const int cols = std::clamp(layout.colCount, 0, nimbus::kMaxGridColumns);

    switch (settings.mode) {
    case nimbus::kMusic:
        if (!picture)
            return;
        for (size_t i = 0; i < out.size(); ++i) {
            const NimbusItem& item = layout.items[i];
            if (places[i].onGrid)
                out[i] = picture->At(GridRowY(item.row, rows), GridColX(item.column, cols));
            else if (item.bar) // the level bar of the picture's top row, along the strip
                out[i] = picture->At(
                    0, std::clamp(static_cast<int>(places[i].u * kPictureWidth), 0, kPictureWidth - 1));
        }
        return;
    case nimbus::kLayers:
        for (size_t i = 0; i < out.size(); ++i) {
            if (!places[i].onGrid && !layout.items[i].bar)
                continue;
            float intensity = 0;
            // The strongest layer wins instead of the sum: layers at 0.4 and 0.7 light the item at
            // 0.7.
            for (int layer = 1; layer <= nimbus::kLightLayers; ++layer)
                if (settings.layers & (1u << (layer - 1)))
                    intensity =
                        std::max(intensity, LayerIntensity(layer, places[i], layout.items[i].bar, audio));
            const uint32_t colour = settings.colourful
                                        ? HSV(static_cast<int>(places[i].u * 360.0f + motion.hue), 255, 255)
                                        : settings.colour & 0xFFFFFF;
            out[i] = ScaleBy(colour, intensity);
        }
        // 0.03 degrees per millisecond is a full turn in 12 seconds. A negative elapsed time
        // counts as zero, so the hue never runs backwards.
        motion.hue = std::fmod(motion.hue + 0.03f * static_cast<float>(std::max(elapsedMs, 0)), 360.0f);
        return;
    case nimbus::kAmbient:
        // The keyboard shows a 120 degree slice of the colour wheel at a time. Unlike in the other
        // modes, items without a place are lit too, with the colour of the middle.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = HSV(static_cast<int>(motion.hue + places[i].u * 120.0f), 255, ByteOf(audio.level));
        // A slow drift: a full turn of the colour wheel in about half a minute.
        motion.hue = std::fmod(motion.hue + 0.012f * static_cast<float>(std::max(elapsedMs, 0)), 360.0f);
        return;
    case nimbus::kPicture:
        // These checks are what AdvancePicture and SamplePicture rely on for their division and
        // clamps.
        if (!image || image->frames.empty() || image->width <= 0 || image->height <= 0)
            return;
        AdvancePicture(*image, elapsedMs, motion);
        // Bars have no row and sample the picture's top line, since v = 1 gives y = 0.
        for (size_t i = 0; i < out.size(); ++i)
            if (places[i].onGrid || layout.items[i].bar)
                out[i] = SamplePicture(*image, motion.pictureFrame, places[i].u,
                                       layout.items[i].bar ? 1.0f : places[i].v);
        return;
    default: // no effect: dark
        return;
    }
}

// --- the engine ----------------------------------------------------------------------------

NimbusEngine::NimbusEngine(Visualizer* visualizer) : visualizer_(visualizer) {}

NimbusEngine::~NimbusEngine() = default;

void NimbusEngine::SetLayout(NimbusLayout layout) {
    layout.rowCount = std::clamp(layout.rowCount, 0, nimbus::kMaxGridRows);
    layout.colCount = std::clamp(layout.colCount, 0, nimbus::kMaxGridColumns);
    std::lock_guard guard(lock_);
    layout_ = std::move(layout);
}

// Any value is accepted; one that RenderNimbus has no case for gives a dark frame.
void NimbusEngine::SetNimbusMode(int mode) {
    std::lock_guard guard(lock_);
    settings_.mode = mode;
}

int NimbusEngine::NimbusMode() const {
    std::lock_guard guard(lock_);
    return settings_.mode;
}

void NimbusEngine::SetMusicColor(uint32_t colour) {
    std::lock_guard guard(lock_);
    settings_.colour = colour & 0xFFFFFF;
}

void NimbusEngine::SetMusicColorful(bool colourful) {
    std::lock_guard guard(lock_);
    settings_.colourful = colourful;
}

void NimbusEngine::AddLightLayer(int layer) {
    // The range check also protects the shift, as layer 0 would shift by -1. Layer 1 is bit 0 and
    // layer 12 is bit 11.
    if (layer < 1 || layer > nimbus::kLightLayers)
        return;
    std::lock_guard guard(lock_);
    settings_.layers = static_cast<uint16_t>(settings_.layers | (1u << (layer - 1)));
}

void NimbusEngine::DeleteLightLayer(int layer) {
    if (layer < 1 || layer > nimbus::kLightLayers)
        return;
    std::lock_guard guard(lock_);
    settings_.layers = static_cast<uint16_t>(settings_.layers & ~(1u << (layer - 1)));
}

NimbusSettings NimbusEngine::Settings() const {
    std::lock_guard guard(lock_);
    return settings_;
}

// Null is allowed and leaves the picture mode dark. A Tick already under way holds its own
// reference, so the old picture outlives the swap until that frame is done.
void NimbusEngine::SetPicture(std::shared_ptr<const NimbusPicture> picture) {
    std::lock_guard guard(lock_);
    image_ = std::move(picture);
}

// The unnamed percentage is not kept; no effect here uses it.
void NimbusEngine::SetExternalAudioData(float level, float peak, float average, int, float rms) {
    std::lock_guard guard(lock_);
    audio_.level = level;
    audio_.peak = peak;
    audio_.average = average;
    audio_.rms = rms;
}

void NimbusEngine::SetFFTSpectrum(const std::array<float, 32>& bands32,
                                  const std::array<float, 64>& bands64) {
    std::lock_guard guard(lock_);
    audio_.bands32 = bands32;
    audio_.bands64 = bands64;
}

void NimbusEngine::SetBeatData(bool beat, float strength, float tempo, float low, float mid, float high) {
    std::lock_guard guard(lock_);
    audio_.beat = beat;
    audio_.strength = strength;
    audio_.tempo = tempo;
    audio_.low = low;
    audio_.mid = mid;
    audio_.high = high;
}

NimbusAudio NimbusEngine::Audio() const {
    std::lock_guard guard(lock_);
    return audio_;
}

void NimbusEngine::Tick(int elapsedMs) {
    NimbusSettings settings;
    NimbusAudio audio;
    NimbusLayout layout;
    std::shared_ptr<const NimbusPicture> image;
    {
        std::lock_guard guard(lock_);
        settings = settings_;
        audio = audio_;
        layout = layout_;
        image = image_;
    }
    // No reader can reach the back slot until it is published, so it is filled without a lock.
    NimbusFrame& frame = slots_[static_cast<size_t>(back_)];
    const auto render = [&](const Picture* picture) {
        RenderNimbus(layout, settings, audio, picture, image.get(), elapsedMs, motion_, frame.colours);
    };
    // The music mode samples the Visualizer's newest frame in place: holding it only keeps other
    // readers waiting, never the renderer, and spares a copy of the whole picture every frame.
    if (settings.mode == nimbus::kMusic && visualizer_)
        visualizer_->ReadLatestFrame([&](const VisualizerFrame& latest) { render(&latest.image); });
    else
        render(nullptr);
    // Has to follow the render, which still reads layout.items. The items travel with the colours,
    // so a reader can match them even after the layout has changed.
    frame.items = std::move(layout.items);
    frame.number = ++frameNumber_;
    // The release half makes the finished slot visible to the reader that takes it. At first back_
    // is 0 and middle_ 2: the swap stores 4 and returns slot 2 to draw in next. If nobody reads,
    // the following swap returns slot 0 and that unread frame is overwritten.
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kSlotMask;
    framesRendered_.fetch_add(1);
}

// The lock is held while reader runs, so front_ cannot change under it; a reader that calls
// ReadLatest again would deadlock.
void NimbusEngine::ReadLatest(const std::function<void(const NimbusFrame&)>& reader) {
    std::lock_guard guard(readLock_);
    // Swapping without the fresh mark would fetch an older slot. Storing front_ without the mark
    // also records that the newest frame has been taken.
    if (middle_.load(std::memory_order_acquire) & kFresh)
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kSlotMask;
    reader(slots_[static_cast<size_t>(front_)]);
}

} // namespace kivo
