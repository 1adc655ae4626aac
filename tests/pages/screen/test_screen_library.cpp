// The screen's animation library over a real database file and real folders: the shipped
// default's import, pictures from the user (good and bad), saving frames all or nothing, and
// deleting only what belongs to an animation.
#include "pages/screen/ScreenLibrary.h"
#include "pages/screen/ScreenPictures.h"
#include "pages/screen/TestPictures.h"
#include "platform/Paths.h"
#include "storage/KeyboardDB.h"

#include <QImage>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace kivo::test {
namespace {

namespace fs = std::filesystem;
using screen::FrameEntry;
using screen::LibraryPlaces;
using screen::PictureStatus;
using screen::ScreenLibrary;

// Each test drives a ScreenLibrary, then checks what it left in two places: the rows read back
// through KeyboardDB and the files in its folders. The fixture deletes and reopens the database
// and empties its own root folder first, so tests share no animations although the database object
// is a singleton. Library() builds a new object over that database and those folders at each call;
// animations are found again by id, not through the object that imported them. Damage comes from
// outside the library, through RawSql or hand-made GIF and PNG bytes.
constexpr char kModel[] = "Screen test";

// Runs SQL on the database file with a connection of its own (what another program, or a
// damaged file, would do behind the library's back).
void RawSql(const std::string& sql) {
    sqlite3* handle = nullptr;
    // A failed ASSERT leaves this helper, not the test that called it, so the caller goes on with
    // its next line.
    ASSERT_EQ(sqlite3_open(KeyboardDB::DatabaseFilePath(kModel).c_str(), &handle), SQLITE_OK);
    char* message = nullptr;
    // sqlite3_exec fills in message only when it fails. The text comes from SQLite's own
    // allocator, so it is released with sqlite3_free, which also accepts null.
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(handle);
}

std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    // With an error code the iterator does not throw: a missing folder ends the loop at once and
    // gives an empty list. Callers therefore cannot tell a missing folder from an empty one.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before tests compare them with fixed
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

class ScreenLibraryTest : public ::testing::Test {
protected:
    ScreenLibraryTest() {
        // Fatal ASSERT macros cannot be used in a constructor, hence EXPECT. The old database file
        // is deleted before the new one is opened, so a test starts with no animations.
        EXPECT_TRUE(PrepareDataFolder(nullptr));
        (void)Db().DeleteDatabaseFile(kModel);
        EXPECT_TRUE(Db().OpenForDevice(kModel));
        root = DataFolder() / "screen-test";
        // A run that was killed never reached its destructor, so its files are cleared here as
        // well.
        fs::remove_all(root);
        places = {root / "led", root / "gif", root / "default_led"};
    }
    // Closing matters because the next test's constructor deletes and reopens the same file
    // through the same KeyboardDB object.
    ~ScreenLibraryTest() override {
        (void)Db().Close();
        fs::remove_all(root);
    }
    static KeyboardDB& Db() { return KeyboardDB::Instance(); }
    // The capacity limits how many frames an import keeps. With no stamp source given, the library
    // still makes its own folder names, and the default import test checks that they pass IsStamp.
    ScreenLibrary Library(int capacity = 256, ScreenLibrary::StampSource stamps = {}) {
        return ScreenLibrary(places, {240, 135}, 1, capacity, std::move(stamps));
    }
    std::vector<LedLayerRecord> Layers() {
        std::vector<LedLayerRecord> layers;
        (void)Db().ListLedLayers(layers);
        return layers;
    }
    std::vector<LedFrameRecord> Frames(int id) {
        std::vector<LedFrameRecord> frames;
        (void)Db().ListLedFrames(id, frames);
        return frames;
    }
    // A picture file of `width` × `height` in one colour.
    fs::path Png(const std::string& name, int width, int height, Qt::GlobalColor colour = Qt::red) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const fs::path path = root / "pictures" / name;
        // QImage::save does not create folders, so the parent has to exist first.
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
        return path;
    }
    // An edited picture as the editor leaves it.
    std::string Edited(const std::string& name, Qt::GlobalColor colour) {
        // The picture already has the screen's 240 × 135 size. It lies under root/pictures,
        // outside the animation's folder, so it does not show up when a test lists that folder.
        return Png(name, 240, 135, colour).string();
    }
    // An animation of three saved frames, for the save and delete tests.
    int ThreeFrameLayer(ScreenLibrary& library) {
        const fs::path gif = root / "three.gif";
        // GIF delays count hundredths of a second, so 5, 7 and 9 stand for 50, 70 and 90 ms.
        WriteBytes(gif, MakeGif(24, 16, {{5, 1}, {7, 2}, {9, 3}}));
        const int id = library.ImportAnimation(gif).ledId;
        // A function that returns a value cannot use ASSERT, so a failed import is recorded here
        // and its id is still returned.
        EXPECT_GT(id, 0);
        return id;
    }

    fs::path root;
    LibraryPlaces places;
};

void ExpectScreenSizedPng(const fs::path& file) {
    QImage image;
    // Naming the format makes Qt decode the content as PNG, so a file that merely ends in .png
    // does not pass.
    ASSERT_TRUE(image.load(QString::fromStdString(file.string()), "PNG")) << file;
    EXPECT_EQ(image.width(), 240) << file;
    EXPECT_EQ(image.height(), 135) << file;
}

TEST_F(ScreenLibraryTest, FreshDataFolderImportsTheDefaultAnimationOnce) {
    // Delays 50 ms, none given (0), and no control block at all: the last two show 100 ms.
    WriteBytes(places.defaults / "0.gif", MakeGif(48, 27, {{5, 10}, {0, 20}, {std::nullopt, 30}}));
    ScreenLibrary library = Library();
    EXPECT_EQ(library.ImportDefaults(), 1);

    const auto layers = Layers();
    ASSERT_EQ(layers.size(), 1u);
    const LedLayerRecord& layer = layers[0];
    EXPECT_TRUE(screen::IsStamp(layer.file_dir));
    // The folder name doubles as the name of a newly imported animation.
    EXPECT_EQ(layer.name, layer.file_dir);
    EXPECT_EQ(layer.first_file, "0.png");
    EXPECT_EQ(layer.frame_size, 3);

    const auto frames = Frames(layer.led_id);
    ASSERT_EQ(frames.size(), 3u);
    const int delays[] = {50, 100, 100};
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(frames[j].file_name, std::to_string(j) + ".png");
        EXPECT_EQ(frames[j].frame_index, j);
        EXPECT_EQ(frames[j].delay_time, delays[j]);
        // The 48 × 27 source has to grow five times in each direction to fill 240 × 135, so this
        // check proves that frames are scaled and not just copied.
        ExpectScreenSizedPng(places.library / layer.file_dir / frames[j].file_name);
    }

    // The slot gets the first frame as its picture, under the data folder.
    std::vector<ScreenFileRecord> files;
    ASSERT_EQ(Db().ListScreenFiles(files), 1);
    EXPECT_EQ(files[0].frame_size, 3);
    EXPECT_EQ(files[0].file_name, (places.slotPictures / "0.png").string());
    ExpectScreenSizedPng(files[0].file_name);

    // A library that has animations is left alone.
    EXPECT_EQ(library.ImportDefaults(), 0);
    EXPECT_EQ(Layers().size(), 1u);
}

TEST_F(ScreenLibraryTest, MissingDefaultLeavesTheLibraryEmpty) {
    EXPECT_EQ(Library().ImportDefaults(), 0);
    EXPECT_TRUE(Layers().empty());
}

TEST_F(ScreenLibraryTest, EveryShippedDefaultAnimationImports) {
    for (const char* folder : {"k68s"}) {
        SCOPED_TRACE(folder);
        // The folder has to be set before Library() is called, since that call hands places to the
        // library. ImportDefaults imports only into an empty library, which holds here for a list
        // of one folder.
        places.defaults = fs::path(KIVO_DATA_DIR) / "gif" / folder;
        ASSERT_TRUE(fs::exists(places.defaults / "0.gif"));
        ScreenLibrary library = Library();
        ASSERT_EQ(library.ImportDefaults(), 1);
        const auto layers = Layers();
        const auto frames = Frames(layers.back().led_id);
        EXPECT_GT(frames.size(), 1u);
        for (const LedFrameRecord& frame : frames) {
            // 30 ms is the lower bound that ClampFrameDelay keeps, so a shipped animation must not
            // come out faster.
            EXPECT_GE(frame.delay_time, 30);
            ExpectScreenSizedPng(places.library / layers.back().file_dir / frame.file_name);
        }
    }
}

TEST_F(ScreenLibraryTest, AnimationIsCutAtTheSlotCapacity) {
    const fs::path gif = root / "five.gif";
    WriteBytes(gif, MakeGif(16, 16, {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}}));
    // Five frames against a capacity of 3: the import still succeeds with a valid id, and three
    // rows are stored.
    const int id = Library(3).ImportAnimation(gif).ledId;
    ASSERT_GT(id, 0);
    EXPECT_EQ(Frames(id).size(), 3u);
}

TEST_F(ScreenLibraryTest, PathWithSpacesAndNonAsciiImportsCleanly) {
    const fs::path gif = root / "Bilder für dich" / "动画 one.gif";
    WriteBytes(gif, MakeGif(32, 18, {{10, 1}, {10, 2}}));
    const auto result = Library().ImportAnimation(gif);
    ASSERT_GT(result.ledId, 0);
    EXPECT_EQ(result.status, PictureStatus::Ok);
    EXPECT_EQ(Frames(result.ledId).size(), 2u);
}

TEST_F(ScreenLibraryTest, BadFilesAreRefusedWithNothingStored) {
    // The cut below keeps 6 + 7 + 384 + 19 + 10 + 600 = 1026 bytes, so this GIF must stay longer
    // than that or the end iterator would run past the data.
    const std::vector<std::uint8_t> gif = MakeGif(64, 36, {{5, 1}, {5, 2}});
    // Cut inside the first frame's picture data.
    const std::vector<std::uint8_t> truncated(gif.begin(), gif.begin() + 6 + 7 + 384 + 19 + 10 + 600);
    const std::string text = "GIF? no, just some words\n";
    // After the header, a text chunk claiming 1.6 GiB in a file of a few dozen bytes: its
    // decoder would reserve that much before finding out.
    std::vector<std::uint8_t> claiming = MakePngHeader(24, 12);
    // The first four bytes are the chunk's length, high byte first: 0x65600000 is 1,700,790,272
    // bytes. The type tEXt follows, then the keyword "key" with its closing zero.
    const std::uint8_t textChunk[] = {0x65, 0x60, 0x00, 0x00, 't', 'E', 'X', 't', 'k', 'e', 'y', 0};
    // A PNG signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4),
    // so offset 33 is the first place where another chunk can stand.
    claiming.insert(claiming.begin() + 33, std::begin(textChunk), std::end(textChunk));
    // The name is also the file's name on disk, so text.gif has a GIF's extension without its
    // content. A picture of 20000 × 20000 would be 400 million pixels; such sizes must be reported
    // as TooLarge, apart from files that cannot be read.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        PictureStatus status;
    } cases[] = {
        {"truncated.gif", truncated, PictureStatus::Unreadable},
        {"huge.png", MakePngHeader(20000, 20000), PictureStatus::TooLarge},
        {"huge.gif", MakeGif(6000, 6000, {{5, 1}}, 4, 4), PictureStatus::TooLarge},
        {"text.gif", std::vector<std::uint8_t>(text.begin(), text.end()), PictureStatus::Unreadable},
        {"empty.png", {}, PictureStatus::Unreadable},
        {"claiming.png", claiming, PictureStatus::Unreadable},
    };
    ScreenLibrary library = Library();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root / "bad" / c.name;
        WriteBytes(file, c.bytes);
        const auto result = library.ImportAnimation(file);
        EXPECT_EQ(result.ledId, 0);
        EXPECT_EQ(result.status, c.status);
        // Importing a file and fitting a single picture have to give the same reason for a
        // refusal. A refused fit must not create its output either, since the next case uses the
        // same path.
        EXPECT_EQ(screen::FitPicture(file, root / "fitted.png", {240, 135}), c.status);
        EXPECT_FALSE(fs::exists(root / "fitted.png"));
    }
    EXPECT_TRUE(screen::ScreenPixels(root / "bad" / "claiming.png", {240, 135}).empty());
    EXPECT_EQ(screen::PictureSize(root / "bad" / "claiming.png").width, 0) << "not even its header is read";
    // One library served the six cases, so a row or a folder left behind by any of them shows up
    // here.
    EXPECT_TRUE(Layers().empty());
    EXPECT_TRUE(FolderNames(places.library).empty()); // no folder left behind
    EXPECT_EQ(library.ImportAnimation(root / "no such file.gif").ledId, 0);

    // Cut inside its second frame, a GIF still gives its whole first frame.
    const std::vector<std::uint8_t> two = MakeGif(64, 36, {{5, 1}, {6, 2}, {7, 3}});
    WriteBytes(root / "bad" / "cut.gif",
               std::vector<std::uint8_t>(two.begin(), two.begin() + (two.size() / 2)));
    // Of three frames, the first is whole and the second is cut. One row with 50 ms and a lone
    // 0.png mean that the half-read frame left neither a row nor a file.
    const auto cut = library.ImportAnimation(root / "bad" / "cut.gif");
    ASSERT_GT(cut.ledId, 0);
    const auto frames = Frames(cut.ledId);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].delay_time, 50);
    EXPECT_EQ(FolderNames(library.FolderOf(cut.ledId)), std::vector<std::string>{"0.png"});
}

TEST_F(ScreenLibraryTest, RepeatedStampsStillGiveEachAnimationItsOwnFolder) {
    // The clock was set back: the same stamp comes twice, and one not in the stamp form.
    std::vector<std::string> stamps = {"20261215120000000", "20261215120000000", "..", "20261215120000001"};
    // The stamp source captures next and stamps by reference, so both are declared before the
    // library and outlive it.
    size_t next = 0;
    ScreenLibrary library =
        Library(256, [&] { return next < stamps.size() ? stamps[next++] : std::string(); });
    const int first = library.NewLayer();
    // The first call took stamp 0. This one meets the same stamp again, then "..", and passes over
    // both until 20261215120000001, so it uses up the remaining three.
    const int second = library.NewLayer();
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(library.FolderOf(first), places.library / "20261215120000000");
    EXPECT_EQ(library.FolderOf(second), places.library / "20261215120000001");
    EXPECT_EQ(FolderNames(places.library),
              (std::vector<std::string>{"20261215120000000", "20261215120000001"}));
    EXPECT_EQ(library.NewLayer(), 0); // no stamp left: no row, no folder
    EXPECT_EQ(Layers().size(), 2u);
}

TEST_F(ScreenLibraryTest, DeleteRemovesOnlyItsOwnFolderAndRows) {
    ScreenLibrary library = Library();
    const int keep = ThreeFrameLayer(library);
    const int gone = ThreeFrameLayer(library);
    const fs::path keptFolder = library.FolderOf(keep);
    // A bystander beside the library folder: a delete that followed ".." out of the library would
    // take it along.
    fs::create_directories(root / "elsewhere");

    ASSERT_TRUE(library.DeleteLayer(gone));
    EXPECT_FALSE(library.FolderOf(gone).empty() && fs::exists(library.FolderOf(gone)));
    EXPECT_EQ(FolderNames(places.library), std::vector<std::string>{keptFolder.filename().string()});
    EXPECT_EQ(Frames(keep).size(), 3u);
    EXPECT_TRUE(Frames(gone).empty());

    // Rows whose folder name is damaged lose their rows, never anyone's files.
    for (const char* dir : {"", "..", "../..", "/tmp", "20261215120000000/.."}) {
        SCOPED_TRACE(dir);
        const int damaged = ThreeFrameLayer(library);
        // The name is read while the row is still intact, because FolderOf no longer leads to this
        // folder once file_dir is overwritten.
        const std::string ownFolder = library.FolderOf(damaged).filename().string();
        // Joined to root/led without a check, "" would mean the whole library, ".." would mean
        // root, and "/tmp" would replace the path altogether. The kept animation and the bystander
        // folder show that none of these was followed.
        RawSql("UPDATE t_ledlayer_data SET file_dir = '" + std::string(dir) +
               "' WHERE led_id = " + std::to_string(damaged));
        EXPECT_TRUE(library.DeleteLayer(damaged));
        EXPECT_TRUE(Frames(damaged).empty());
        EXPECT_TRUE(fs::exists(keptFolder / "0.png"));
        EXPECT_TRUE(fs::exists(root / "elsewhere"));
        // The damaged row no longer names its real folder, so the test clears that folder by
        // itself before the next round.
        fs::remove_all(places.library / ownFolder);
    }
    EXPECT_EQ(Layers().size(), 1u);
}

TEST_F(ScreenLibraryTest, SavingStoresEditsOrderAndDelaysAndDropsUnusedFiles) {
    ScreenLibrary library = Library();
    const int id = ThreeFrameLayer(library);
    const fs::path folder = library.FolderOf(id);
    // Frame 1 deleted, frame 2 edited and moved first, a new picture added at the end.
    std::vector<FrameEntry> frames = {
        {"2.png", Edited("edit.png", Qt::blue), 70},
        {"0.png", "", 50},
        {"", Edited("new.png", Qt::green), 120},
    };
    std::string error;
    // SaveFrames also updates the list it is given. After a success, file holds the stored
    // picture's name and editedFile is empty, so the entries match the rows that the loop below
    // compares them with.
    ASSERT_TRUE(library.SaveFrames(id, frames, &error)) << error;

    const auto rows = Frames(id);
    ASSERT_EQ(rows.size(), 3u);
    // The unedited frame keeps its file and just moves from index 0 to index 1.
    EXPECT_EQ(rows[1].file_name, "0.png");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].frame_index, i);
        EXPECT_EQ(rows[i].file_name, frames[i].file);
        EXPECT_TRUE(frames[i].editedFile.empty());
    }
    EXPECT_EQ((std::vector<int>{rows[0].delay_time, rows[1].delay_time, rows[2].delay_time}),
              (std::vector<int>{70, 50, 120}));
    QImage first(QString::fromStdString((folder / rows[0].file_name).string()));
    EXPECT_EQ(first.pixelColor(5, 5), QColor(Qt::blue));
    LedLayerRecord layer;
    // The animation's own row repeats the first file and the frame count, so a save has to update
    // it together with the frame rows.
    ASSERT_TRUE(Db().GetLedLayer(id, layer));
    EXPECT_EQ(layer.first_file, rows[0].file_name);
    EXPECT_EQ(layer.frame_size, 3);
    // 1.png and the old 2.png are no longer anyone's.
    std::vector<std::string> expected = {rows[0].file_name, rows[1].file_name, rows[2].file_name};
    // Rows come in playing order while FolderNames sorts by name, so the expected names are sorted
    // too.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(folder), expected);

    // Every frame deleted: an empty animation, not a crash.
    std::vector<FrameEntry> none;
    ASSERT_TRUE(library.SaveFrames(id, none, &error)) << error;
    ASSERT_TRUE(Db().GetLedLayer(id, layer));
    EXPECT_EQ(layer.frame_size, 0);
    EXPECT_EQ(layer.first_file, "");
    EXPECT_TRUE(FolderNames(folder).empty());
}

TEST_F(ScreenLibraryTest, FailedSaveKeepsTheOldFramesAndFiles) {
    ScreenLibrary library = Library();
    const int id = ThreeFrameLayer(library);
    const fs::path folder = library.FolderOf(id);
    // Rows and file names are both recorded, since a failed save could harm either one alone.
    const auto before = Frames(id);
    const auto filesBefore = FolderNames(folder);

    // In the first case a good edit stands before the vanished one, so a picture already copied
    // for it would be noticed in the folder.
    struct Case {
        const char* name;
        std::vector<FrameEntry> frames;
        const char* trigger; // SQL run first, or ""
    } cases[] = {
        {"an edited picture that vanished",
         {{"0.png", Edited("a.png", Qt::blue), 50}, {"1.png", (root / "gone.png").string(), 50}},
         ""},
        // The database fails on the third row, after two rows went in.
        {"a row the database refuses",
         {{"0.png", Edited("b.png", Qt::blue), 50}, {"1.png", "", 60}, {"2.png", "", 70}},
         "CREATE TRIGGER refuse BEFORE INSERT ON t_ledframe_data WHEN NEW.frame_index = 2 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END"},
    };
    // A trigger stays in the database once it is created, so the case that installs one has to
    // come last. The next test's constructor deletes the whole file.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.trigger)
            RawSql(c.trigger);
        const auto given = c.frames;
        std::string error;
        // In the second case rows 0 and 1 are accepted before row 2 aborts. The old frames are
        // back only if the whole replacement is undone, including the new picture for frame 0.
        EXPECT_FALSE(library.SaveFrames(id, c.frames, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(c.frames, given); // the editor keeps its edits
        EXPECT_EQ(Frames(id), before);
        EXPECT_EQ(FolderNames(folder), filesBefore);
        LedLayerRecord layer;
        ASSERT_TRUE(Db().GetLedLayer(id, layer));
        EXPECT_EQ(layer.frame_size, 3);
    }
}

TEST(FrameDelayTest, DelaysAreKeptBetween30And500) {
    // The bounds are part of the range: 30 and 500 come back unchanged, while 0 and -5 rise to 30
    // and 900 falls to 500.
    const std::pair<int, int> cases[] = {{20, 30}, {900, 500}, {30, 30},  {500, 500},
                                         {0, 30},  {-5, 30},   {120, 120}};
    for (auto [given, stored] : cases)
        EXPECT_EQ(screen::ClampFrameDelay(given), stored) << given;
}

} // namespace
} // namespace kivo::test
