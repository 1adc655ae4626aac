// Who needs the sound: the registry the capture follows, and the features that hold it (the
// music stream, the matrix screen's stream and its preview) as a worker body sees them.
#include "audio/NimbusEngine.h"
#include "catalog/KeyboardLayout.h"
#include "core/AudioDemand.h"
#include "core/DeviceDataFixture.h"
#include "core/DeviceWorker.h"
#include "core/MatrixRules.h"
#include "core/MusicStream.h"
#include "matrix/MatrixEngine.h"
#include "matrix/MatrixPresets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo {
namespace {

// Keeps each answer in the order the listener got it, so a test can compare the whole history and
// not just the last value. The mutex lets calls from two threads append to one vector. It also
// makes the struct impossible to copy, so the tests give SetListener a lambda that holds a
// reference to it.
struct Answers {
    std::mutex lock;
    std::vector<bool> calls;
    void operator()(bool wanted) {
        std::lock_guard guard(lock);
        calls.push_back(wanted);
    }
};

TEST(AudioDemand, TellsEachChangeOfTheAnswerOnce) {
    AudioDemand demand;
    Answers answers;
    demand.SetListener([&answers](bool wanted) { answers(wanted); });
    struct Step {
        const char* name;
        AudioUse use;
        bool held;
        bool wanted;
        std::vector<bool> calls; // every call so far
    };
    // The rows build on each other, because one registry goes through them all, so their order
    // matters. The first row expects a single false: by then the listener has heard the starting
    // answer although nothing was held. After that a call is added when the answer flips. When
    // MusicStream goes while MatrixPreview stays, Wanted is still true and the list does not grow.
    const Step steps[] = {
        {"letting go of what is not held", AudioUse::MusicStream, false, false, {false}},
        {"the first use", AudioUse::MusicStream, true, true, {false, true}},
        {"held twice", AudioUse::MusicStream, true, true, {false, true}},
        {"a second use", AudioUse::MatrixPreview, true, true, {false, true}},
        {"one of two goes", AudioUse::MusicStream, false, true, {false, true}},
        {"the last goes", AudioUse::MatrixPreview, false, false, {false, true, false}},
        {"another use comes", AudioUse::MatrixStream, true, true, {false, true, false, true}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        demand.Hold(step.use, step.held);
        EXPECT_EQ(demand.Holds(step.use), step.held);
        EXPECT_EQ(demand.Wanted(), step.wanted);
        EXPECT_EQ(answers.calls, step.calls);
    }
}

// Two features flip their uses from two threads: the listener hears the answers in the order
// they changed (never twice the same), and its last word is the registry's final state.
TEST(AudioDemand, AnswersArriveInOrderFromManyThreads) {
    AudioDemand demand;
    Answers answers;
    demand.SetListener([&answers](bool wanted) { answers(wanted); });
    // Even steps hold the use and odd steps let it go. The last step is i = 1999, which is odd, so
    // each thread ends with its use released and the final answer has to be false.
    const auto flip = [&demand](AudioUse use) {
        for (int i = 0; i < 2000; ++i)
            demand.Hold(use, i % 2 == 0);
    };
    std::thread a(flip, AudioUse::MusicStream);
    std::thread b(flip, AudioUse::MatrixStream);
    a.join();
    b.join();
    EXPECT_FALSE(demand.Wanted());
    // Both threads have been joined, so the list is read without its lock. This check also guards
    // the call to back() below, which needs at least one element.
    ASSERT_FALSE(answers.calls.empty());
    for (size_t i = 1; i < answers.calls.size(); ++i)
        ASSERT_NE(answers.calls[i], answers.calls[i - 1]) << "call " << i;
    EXPECT_FALSE(answers.calls.back());
}

// --- the holders ---------------------------------------------------------------------------

class DemandHolders : public test::DeviceDataTest {
protected:
    DemandHolders() {
        std::string error;
        // EXPECT rather than ASSERT, because googletest's fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
        // Each body call one worker period after the last.
        worker.SetClock([this] { return now += std::chrono::milliseconds(MusicStream::kPeriodMs); });
        // Both holders hook into the worker here, which is why one RunBody in a test is enough to
        // bring their uses in the registry up to date.
        stream.Register(worker);
        matrixRules.Register(worker);
    }
    // Sets by hand the state of a keyboard connected by cable, since no ConnectionState runs in
    // these tests, and gives the engine the model's layout. The model must be in the catalogue:
    // the result of FindKeyboard is used without a check. A failed ASSERT leaves this helper but
    // not the test that called it.
    void Ready(int model) {
        Connect(model);
        context.deviceAvailable = true;
        context.keyboardOnline = true;
        context.currentModel = model;
        context.currentLink = sim::kSimCable;
        KeyboardLayout layout;
        std::string error;
        ASSERT_TRUE(LoadLayout(LayoutFilePath(catalogue.FindKeyboard(model)->layoutName), layout, &error));
        engine.SetLayout(NimbusLayoutOf(layout));
    }

    // Members are built in the order they are declared, so what stream, matrixRules and worker
    // take in their constructors has to stand above them. The catalogue is still empty at that
    // point and is filled in the constructor body.
    Catalogue catalogue;
    WorkerHost host;
    NimbusEngine engine;
    MatrixEngine matrixEngine;
    test::NullConnectionView connection;
    // A matrix view without a picture: it returns no colours and drops what it is given, so the
    // preset set on the engine decides the results below.
    struct NoPicture : MatrixView {
        protocol::MatrixColours Items() const override { return {}; }
        void SetItems(const protocol::MatrixColours&) override {}
    } picture;
    MusicStream stream{context, manager, catalogue, connection, engine};
    MatrixRules matrixRules{context, manager, data, catalogue, connection, picture, matrixEngine};
    DeviceWorker worker{context, manager, host};
    // Time as the worker sees it. Each reading of the clock set in the constructor moves it on by
    // one period, so the tests need no real waiting.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

TEST_F(DemandHolders, TheMusicStreamHoldsTheSoundWhileItsEffectListens) {
    Ready(102);
    struct Row {
        const char* name;
        bool online, musicStream;
        int mode;
        bool held;
    };
    // Each row sets all three inputs, but the registry keeps its state from the row before. The
    // picture row therefore checks that a held use is let go, and the last row that it is taken
    // again after three rows without it.
    const Row rows[] = {
        {"streaming the music mode", true, true, nimbus::kMusic, true},
        {"the light layers follow the bands", true, true, nimbus::kLayers, true},
        {"the ambient mode follows the level", true, true, nimbus::kAmbient, true},
        {"a picture needs no sound", true, true, nimbus::kPicture, false},
        {"the keyboard went offline", false, true, nimbus::kMusic, false},
        {"the stream was stopped (light page)", true, false, nimbus::kMusic, false},
        {"and started again", true, true, nimbus::kMusic, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        context.keyboardOnline = row.online;
        context.musicStream = row.musicStream;
        engine.SetNimbusMode(row.mode);
        worker.RunBody();
        EXPECT_EQ(context.audioDemand.Holds(AudioUse::MusicStream), row.held);
        // The matrix uses must stay out of this test, so the overall answer has to equal that of
        // the music stream.
        EXPECT_EQ(context.audioDemand.Wanted(), row.held);
    }
}

TEST_F(DemandHolders, TheMatrixScreenHoldsTheSoundForMusicPresetsOnly) {
    Ready(102);
    struct Row {
        const char* name;
        bool matrixStream, previewShown;
        int mode, preset;
        bool streamHeld, previewHeld;
    };
    // The two uses are judged apart. With preset 27 both are held while the page is shown. Hiding
    // the window drops the preview and leaves the stream, and with the stream stopped a visible
    // page holds the preview alone.
    const Row rows[] = {
        {"streaming a music preset", true, false, kMatrixStreamedMode, 22, true, false},
        {"streaming an animation", true, false, kMatrixStreamedMode, 21, false, false},
        {"a keyboard effect on screen", false, true, 2, matrix::kKeyboardEffect + 2, false, false},
        {"the page shows a music preset", true, true, kMatrixStreamedMode, 27, true, true},
        {"the window was hidden", true, false, kMatrixStreamedMode, 27, true, false},
        {"the stream stopped, the page is seen", false, true, kMatrixStreamedMode, 24, false, true},
        {"nothing", false, false, 0, matrix::kKeyboardEffect, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        context.matrixStream = row.matrixStream;
        matrixRules.SetMode(row.mode);
        matrixRules.SetPreviewShown(row.previewShown);
        matrixEngine.SetPresetMode(row.preset);
        worker.RunBody();
        EXPECT_EQ(context.audioDemand.Holds(AudioUse::MatrixStream), row.streamHeld);
        EXPECT_EQ(context.audioDemand.Holds(AudioUse::MatrixPreview), row.previewHeld);
    }
    // A keyboard without a matrix screen shows no preview and streams nothing.
    context.currentModel = 101;
    // These settings held the stream in the first row, and the preview is now shown as well, so
    // the model is what has to turn the answer to false.
    matrixRules.SetMode(kMatrixStreamedMode);
    matrixRules.SetPreviewShown(true);
    context.matrixStream = true;
    matrixEngine.SetPresetMode(22);
    worker.RunBody();
    EXPECT_FALSE(context.audioDemand.Wanted());
}

// At rest the holders cost nothing: with nothing held and nothing changed, the worker has no
// step due and sleeps until woken.
TEST_F(DemandHolders, NothingHeldLetsTheWorkerSleep) {
    Ready(102);
    context.musicStream = false;
    worker.RunBody();
    EXPECT_FALSE(context.audioDemand.Wanted());
    EXPECT_EQ(worker.NextDue(std::chrono::steady_clock::now()), CThreadBasic::kWhenWoken);
}

} // namespace
} // namespace kivo
