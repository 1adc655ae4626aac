// Settings database throughput on a real file: the bulk writes and the list read the pages
// use most (a profile's default keys, one Fn layer's keys, one custom colour slot).

#include "platform/Paths.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kivo {
namespace {

constexpr char kModel[] = "BENCH";

// A private data folder for the whole run, removed at exit; the user's data is never touched.
class BenchData {
public:
    BenchData() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivo-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            root_ = pattern;
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        std::string error;
        ok_ = !root_.empty() && PrepareDataFolder(&error);
    }
    ~BenchData() {
        KeyboardDB::Instance().Close();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A new, empty database file.
    bool Fresh() {
        KeyboardDB& db = KeyboardDB::Instance();
        db.DeleteDatabaseFile(kModel);
        return ok_ && db.OpenForDevice(kModel);
    }

private:
    std::filesystem::path root_;
    bool ok_ = false;
};

BenchData& Data() {
    static BenchData data;
    return data;
}

std::vector<KeyAssignmentRecord> ProfileKeys(int profile) {
    std::vector<KeyAssignmentRecord> keys;
    for (int layer = 0; layer < 4; ++layer)
        for (int code = 1; code <= 128; ++code)
            keys.push_back({.profile = profile,
                            .fn_layer = layer,
                            .key_code = code,
                            .layout_value = code,
                            .layout_desc = "Key " + std::to_string(code),
                            .macro_type = 2,
                            .macro_value = layer == 0 ? code : 0,
                            .macro_desc = "Key " + std::to_string(code)});
    return keys;
}

void BM_AddKeyAssignments512(benchmark::State& state) {
    const auto keys = ProfileKeys(1);
    for (auto _ : state) {
        state.PauseTiming();
        if (!Data().Fresh()) {
            state.SkipWithError("cannot open the database");
            break;
        }
        state.ResumeTiming();
        KeyboardDB::Instance().AddKeyAssignments(keys);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_AddKeyAssignments512)->Unit(benchmark::kMillisecond);

void BM_ListLayerKeyAssignments(benchmark::State& state) {
    if (!Data().Fresh()) {
        state.SkipWithError("cannot open the database");
        return;
    }
    KeyboardDB& db = KeyboardDB::Instance();
    for (int profile = 1; profile <= 3; ++profile)
        db.AddKeyAssignments(ProfileKeys(profile));
    std::vector<KeyAssignmentRecord> layer;
    for (auto _ : state) {
        db.ListLayerKeyAssignments(2, 1, layer);
        benchmark::DoNotOptimize(layer.data());
    }
    if (layer.size() != 128)
        state.SkipWithError("unexpected row count");
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_ListLayerKeyAssignments)->Unit(benchmark::kMicrosecond);

// What saving a custom colour slot does: drop the slot's colours, store all 128 again.
void BM_SaveUserLightColors128(benchmark::State& state) {
    if (!Data().Fresh()) {
        state.SkipWithError("cannot open the database");
        return;
    }
    KeyboardDB& db = KeyboardDB::Instance();
    std::vector<UserLightColor> colours;
    for (int i = 0; i < 128; ++i)
        colours.push_back({.profile = 1, .userlight_id = 1, .key_code = i + 1, .key_rgb = i * 0x020406});
    for (auto _ : state) {
        db.DeleteUserLightColors(1, 1);
        db.AddUserLightColors(colours);
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_SaveUserLightColors128)->Unit(benchmark::kMillisecond);

// One text of the UI, looked up as pages and lists ask for their texts (the shipped English
// file, a text near its end).
void BM_LanguageText(benchmark::State& state) {
    SetProgramFolder(KIVO_DATA_DIR);
    SetCurrentLanguage(1033);
    if (LanguageText("KB.DIALOG", 1250).empty()) {
        state.SkipWithError("no shipped text 1250");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(LanguageText("KB.DIALOG", 1250));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LanguageText)->Unit(benchmark::kMicrosecond);

// One option change: a single-row update in its own transaction, where the journal and sync
// settings cost the most.
void BM_SetConfigValue(benchmark::State& state) {
    if (!Data().Fresh()) {
        state.SkipWithError("cannot open the database");
        return;
    }
    KeyboardDB& db = KeyboardDB::Instance();
    db.InsertDefaultConfig(1);
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(db.SetConfigValue(1, "sleep_time", std::to_string(++value % 60)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetConfigValue)->Unit(benchmark::kMicrosecond);

// "+" on the profile list: the profile, its extra rows and its 33 options in one transaction.
void BM_AddProfileWhole(benchmark::State& state) {
    if (!Data().Fresh()) {
        state.SkipWithError("cannot open the database");
        return;
    }
    KeyboardDB& db = KeyboardDB::Instance();
    for (auto _ : state) {
        const bool added = db.RunTransaction([&db] {
            const int id = db.AddProfile({.name = "Profile"});
            return id > 0 && db.InsertDefaultConfig(id) && db.SetActiveProfile(id);
        });
        benchmark::DoNotOptimize(added);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddProfileWhole)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kivo
