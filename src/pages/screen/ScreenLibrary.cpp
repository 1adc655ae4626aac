/*
 * Keeps animations as pairs of a stamp-named folder of PNG files and database rows that refer to
 * it. Imports and new layers make the folder first and then the rows, and remove the folder again
 * if a later step fails. Deleting and saving go the other way round: files are removed only after
 * the database has accepted the change. Paths taken from a row pass a form check, and a check
 * against the library root comes before a layer's folder is deleted or saved into.
 */
#include "pages/screen/ScreenLibrary.h"

#include "platform/Paths.h"
#include "storage/KeyboardDB.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <thread>

namespace kivo::screen {

namespace fs = std::filesystem;

namespace {

// Four digits for the year, two each for month, day, hour, minute and second, and three for
// milliseconds: 4 + 5 × 2 + 3 = 17.
constexpr int kStampLength = 17;
constexpr int kStampTries = 50;
constexpr int kMinDelay = 30;
constexpr int kMaxDelay = 500;

// The error_code overload keeps a failed removal from throwing, so clean-up can run inside failure
// paths. Whatever could not be removed stays on disk.
void RemoveQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

LibraryPlaces PlacesOf(const std::string& modelFolder) {
    return {DataFolder() / "led" / modelFolder, ProgramFolder() / "gif" / modelFolder,
            DataFolder() / "default_led" / modelFolder};
}

// Seconds and milliseconds come from one clock reading, so they describe the same moment. tm_year
// counts from 1900 and tm_mon from 0, so 126 and 11 print as 202612.
std::string LocalStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
    return text;
}

// Checks the form, not the date: seventeen nines pass. Digits alone leave no room for a separator
// or "..", so a stamp appended to a folder names a direct child of it.
bool IsStamp(const std::string& text) {
    return text.size() == kStampLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int ClampFrameDelay(int delay) {
    return std::clamp(delay, kMinDelay, kMaxDelay);
}

ScreenLibrary::ScreenLibrary(LibraryPlaces places, ScreenSize size, int slotCount, int slotCapacity,
                             StampSource stamps)
    : places_(std::move(places)), size_(size), slotCount_(slotCount), slotCapacity_(slotCapacity),
      stamps_(std::move(stamps)) {}

std::string ScreenLibrary::NextStamp() {
    // A supplied source is used without the pause, so it must itself give a new stamp on later
    // calls, or the retry loops run out.
    if (stamps_)
        return stamps_();
    // Two stamps taken in a row must differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return LocalStamp();
}

// Creating the folder is itself the test for a free name, which leaves no gap between checking and
// taking it. A malformed stamp also uses up one of the 50 tries.
std::string ScreenLibrary::MakeStampFolder(const fs::path& parent) {
    std::error_code error;
    fs::create_directories(parent, error);
    for (int i = 0; i < kStampTries; ++i) {
        const std::string stamp = NextStamp();
        if (!IsStamp(stamp))
            continue;
        // create_directory is false for a folder that exists: that stamp is taken.
        if (fs::create_directory(parent / stamp, error))
            return stamp;
        // No error means the folder already existed, so the next stamp is tried. A real error,
        // such as a missing parent, ends the search at once.
        if (error)
            return {};
    }
    return {};
}

// This only finds a free name and reserves nothing; SaveFrames copies without overwriting, so a
// name taken in the meantime makes the copy fail. A failed existence check counts as a taken name.
std::string ScreenLibrary::FreshFrameName(const fs::path& folder) {
    for (int i = 0; i < kStampTries; ++i) {
        const std::string name = NextStamp() + ".png";
        std::error_code error;
        if (!fs::exists(folder / name, error) && !error)
            return name;
    }
    return {};
}

// Both paths are resolved through links and ".." before they are compared, and the folder itself
// need not exist. Only a direct child passes: the library root and a folder two levels down are
// both refused.
bool ScreenLibrary::InsideLibrary(const fs::path& folder) const {
    std::error_code error;
    const fs::path root = fs::weakly_canonical(places_.library, error);
    if (error)
        return false;
    const fs::path resolved = fs::weakly_canonical(folder, error);
    if (error || resolved.parent_path() != root)
        return false;
    return true;
}

fs::path ScreenLibrary::FolderOf(const LedLayerRecord& layer) const {
    if (!IsStamp(layer.file_dir))
        return {};
    return places_.library / layer.file_dir;
}

fs::path ScreenLibrary::FolderOf(int ledId) const {
    LedLayerRecord layer;
    if (!KeyboardDB::Instance().GetLedLayer(ledId, layer))
        return {};
    return FolderOf(layer);
}

std::vector<LedFrameRecord> ScreenLibrary::Frames(int ledId) const {
    std::vector<LedFrameRecord> frames;
    (void)KeyboardDB::Instance().ListLedFrames(ledId, frames);
    return frames;
}

// Returns the new layer's id, or 0 with the reason in `status`. `delays` and `stampOut` may be
// null and are written only on success.
int ScreenLibrary::ImportInto(const fs::path& file, const DecodeLimits& limits, PictureStatus& status,
                              std::vector<int>* delays, std::string* stampOut) {
    const std::string stamp = MakeStampFolder(places_.library);
    if (stamp.empty()) {
        status = PictureStatus::WriteFailed;
        return 0;
    }
    const fs::path folder = places_.library / stamp;
    const DecodedFrames decoded = DecodeFrames(file, folder, size_, limits);
    status = decoded.status;
    if (decoded.status != PictureStatus::Ok) {
        RemoveQuietly(folder);
        return 0;
    }
    KeyboardDB& db = KeyboardDB::Instance();
    const int id = db.AddLedLayer(stamp);
    std::vector<LedFrameRecord> rows;
    for (int j = 0; j < decoded.Count(); ++j) {
        LedFrameRecord row;
        row.led_id = id;
        // Frame j is expected on disk as j.png, so the first frame is 0.png, the name
        // ImportDefaults copies from.
        row.name = row.file_name = std::to_string(j) + ".png";
        row.delay_time = decoded.delays[static_cast<size_t>(j)];
        row.frame_index = j;
        rows.push_back(row);
    }
    // A bad id stops the test before any frames are stored under it. If only the frames fail, the
    // layer row goes too, then the folder.
    if (id <= 0 || !db.ReplaceLedFrames(id, rows)) {
        if (id > 0)
            (void)db.DeleteLedLayer(id);
        RemoveQuietly(folder);
        status = PictureStatus::WriteFailed;
        return 0;
    }
    if (delays)
        *delays = decoded.delays;
    if (stampOut)
        *stampOut = stamp;
    return id;
}

int ScreenLibrary::ImportDefaults() {
    KeyboardDB& db = KeyboardDB::Instance();
    std::vector<LedLayerRecord> layers;
    if (db.ListLedLayers(layers) > 0)
        return 0;
    std::vector<ScreenFileRecord> screenFiles;
    // Read once before the loop: the rows added for earlier slots must not stop later slots from
    // getting their pictures.
    const bool haveSlotPictures = db.ListScreenFiles(screenFiles) > 0;
    DecodeLimits limits;
    limits.maxFrames = slotCapacity_;
    int added = 0;
    for (int slot = 0; slot < slotCount_; ++slot) {
        const fs::path gif = places_.defaults / (std::to_string(slot) + ".gif");
        std::error_code error;
        if (!fs::is_regular_file(gif, error))
            continue; // a missing default is skipped; the library may start empty
        PictureStatus status = PictureStatus::Unreadable;
        std::vector<int> delays;
        std::string stamp;
        if (ImportInto(gif, limits, status, &delays, &stamp) == 0)
            continue;
        ++added;
        if (haveSlotPictures)
            continue;
        const fs::path picture = places_.slotPictures / (std::to_string(slot) + ".png");
        fs::create_directories(places_.slotPictures, error);
        // This call sets `error` afresh, so a folder that could not be created shows up here as a
        // failed copy. The imported animation stays even then; only the picture row is left out.
        fs::copy_file(places_.library / stamp / "0.png", picture, fs::copy_options::overwrite_existing,
                      error);
        if (!error)
            (void)db.AddScreenFile(static_cast<int>(delays.size()), picture.string());
    }
    return added;
}

std::string ScreenLibrary::RecordSlotPicture(int slot, const fs::path& firstFrame, int frameCount) {
    if (slot < 0 || slot >= slotCount_)
        return "";
    std::string shown;
    // With no first frame, `shown` stays empty and the row is stored without a picture; the old
    // picture file is left on disk.
    if (!firstFrame.empty()) {
        const fs::path picture = places_.slotPictures / (std::to_string(slot) + ".png");
        std::error_code error;
        fs::create_directories(places_.slotPictures, error);
        // The frame sent may already be the slot's own picture, and copying a file onto itself
        // would fail. When the copy runs, it replaces any error from the comparison, so a slot
        // that has no picture yet is no problem.
        if (!fs::equivalent(firstFrame, picture, error))
            fs::copy_file(firstFrame, picture, fs::copy_options::overwrite_existing, error);
        if (error)
            return "";
        shown = picture.string();
    }
    // Row k is slot k's.
    KeyboardDB& db = KeyboardDB::Instance();
    std::vector<ScreenFileRecord> rows;
    (void)db.ListScreenFiles(rows);
    // Fills the gap with empty rows so that position and slot agree. With one row and slot 3, two
    // rows are added here and the slot's own row is appended below.
    while (static_cast<int>(rows.size()) < slot) {
        const int id = db.AddScreenFile(0, "");
        if (id <= 0)
            return "";
        rows.push_back({id, 0, 0, ""});
    }
    const bool stored = static_cast<int>(rows.size()) == slot
                            ? db.AddScreenFile(frameCount, shown) > 0
                            : db.SetScreenFile(rows[static_cast<size_t>(slot)].tft_id, frameCount, shown);
    return stored ? shown : "";
}

// The folder comes first because the row stores its stamp; if the row fails, only the empty folder
// has to be removed.
int ScreenLibrary::NewLayer() {
    const std::string stamp = MakeStampFolder(places_.library);
    if (stamp.empty())
        return 0;
    const int id = KeyboardDB::Instance().AddLedLayer(stamp);
    if (id <= 0)
        RemoveQuietly(places_.library / stamp);
    return id > 0 ? id : 0;
}

ImportResult ScreenLibrary::ImportAnimation(const fs::path& file) {
    DecodeLimits limits;
    limits.maxFrames = slotCapacity_;
    ImportResult result;
    result.ledId = ImportInto(file, limits, result.status, nullptr, nullptr);
    return result;
}

bool ScreenLibrary::DeleteLayer(int ledId) {
    LedLayerRecord layer;
    KeyboardDB& db = KeyboardDB::Instance();
    if (!db.GetLedLayer(ledId, layer))
        return false;
    // The folder name is taken from the row before the row is deleted. Files go last, so a refused
    // delete leaves the animation whole.
    const fs::path folder = FolderOf(layer);
    if (!db.DeleteLedLayer(ledId))
        return false;
    if (!folder.empty() && InsideLibrary(folder))
        RemoveQuietly(folder);
    return true;
}

bool ScreenLibrary::SaveFrames(int ledId, std::vector<FrameEntry>& frames, std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const fs::path folder = FolderOf(ledId);
    if (folder.empty() || !InsideLibrary(folder))
        return fail("the animation has no folder of its own");
    std::error_code ec;
    fs::create_directories(folder, ec);

    // 1. Edited pictures become new files; the old files stay until the rows are replaced.
    std::vector<FrameEntry> stored = frames;
    std::vector<fs::path> written;
    const auto undoWritten = [&] {
        for (const fs::path& path : written)
            RemoveQuietly(path);
    };
    for (FrameEntry& frame : stored) {
        // An unchanged frame keeps its file. A frame with neither a file nor an edited picture
        // goes on to fail below.
        if (frame.editedFile.empty() && !frame.file.empty())
            continue;
        const std::string name = FreshFrameName(folder);
        std::error_code copyError;
        if (name.empty() || frame.editedFile.empty() ||
            !fs::copy_file(frame.editedFile, folder / name, fs::copy_options::none, copyError)) {
            undoWritten();
            return fail("a frame picture could not be written: " +
                        (copyError ? copyError.message() : std::string("no picture")));
        }
        written.push_back(folder / name);
        frame.file = name;
        frame.editedFile.clear();
    }

    // 2. The rows, all or nothing.
    std::vector<LedFrameRecord> rows;
    for (size_t i = 0; i < stored.size(); ++i) {
        LedFrameRecord row;
        row.led_id = ledId;
        row.name = row.file_name = stored[i].file;
        row.delay_time = stored[i].delay;
        // The position in the vector becomes the stored order, so moving an entry is enough to
        // reorder frames.
        row.frame_index = static_cast<int>(i);
        rows.push_back(row);
    }
    if (!KeyboardDB::Instance().ReplaceLedFrames(ledId, rows)) {
        undoWritten();
        return fail("the database refused the frames");
    }

    // 3. Files no frame uses any more (edited over, deleted) go.
    std::set<std::string> used;
    // Built from the final names: if a.png was edited into b.png, only b.png is listed and a.png
    // is removed. A file shared by two frames stays while either of them uses it.
    for (const FrameEntry& frame : stored)
        used.insert(frame.file);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".png" && !used.count(name))
            RemoveQuietly(entry.path());
    }
    frames = std::move(stored);
    return true;
}

} // namespace kivo::screen
