#pragma once

// The screen's animation library on disk and in the database: one folder of PNG frames per
// animation under the data folder, one layer row with its frame rows per animation. The page
// keeps the editing state; this class owns the files, the folders and the rows, and keeps
// them consistent: a failure leaves the previous state in place, never half of a new one.
//
// Folders are named by 17-digit time stamps ("%04d%02d%02d%02d%02d%02d%03d", local time). A
// folder name from the database is used only in that exact form and only inside the library,
// so a damaged row can never point a delete anywhere else.
//
// Threads: one thread at a time (the UI thread; the worker for an import while the UI waits).

#include "pages/screen/ScreenPictures.h"
#include "storage/Records.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kivo::screen {

// Where one model's animations live.
struct LibraryPlaces {
    std::filesystem::path library;      // <data folder>/led/<model folder>: one folder per animation
    std::filesystem::path defaults;     // <program folder>/gif/<model folder>: <slot>.gif shipped
    std::filesystem::path slotPictures; // <data folder>/default_led/<model folder>: <slot>.png
};

// The places of model folder `modelFolder` under the program's data and program folders.
LibraryPlaces PlacesOf(const std::string& modelFolder);

// One frame as the editor holds it: the frame file in the animation's folder (empty for a
// frame not saved yet) and the picture with the user's edits (empty: unchanged).
struct FrameEntry {
    std::string file;       // file name inside the animation folder
    std::string editedFile; // full path of the edited picture, or ""
    int delay = kDefaultFrameDelay;
    bool operator==(const FrameEntry&) const = default;
};

// The result of a picture import: the new animation's id (0 on failure) and why it failed.
struct ImportResult {
    int ledId = 0;
    PictureStatus status = PictureStatus::Unreadable;
};

// "20261215165026123": the stamp of the local time now.
std::string LocalStamp();
// The exact stamp form: 17 digits.
bool IsStamp(const std::string& text);
// A frame delay as the delay dialog stores it: 30 ... 500 ms.
int ClampFrameDelay(int delay);

class ScreenLibrary {
public:
    using StampSource = std::function<std::string()>;

    // `stamps` gives the time stamps (LocalStamp after a 2 ms pause unless a test gives its own).
    ScreenLibrary(LibraryPlaces places, ScreenSize size, int slotCount, int slotCapacity,
                  StampSource stamps = {});

    const LibraryPlaces& Places() const { return places_; }
    ScreenSize Size() const { return size_; }
    int SlotCount() const { return slotCount_; }
    int SlotCapacity() const { return slotCapacity_; }

    // With no animation in the database: imports slot k's shipped GIF as a new animation for
    // each slot that has one, and gives slots without a screen file row the first frame as
    // their picture. Returns the number of animations added.
    int ImportDefaults();
    // After an upload to `slot` (sending no frame empties it): its picture becomes a copy of
    // the first frame sent, and its screen file row (added when missing) holds that picture
    // and the frame count. Returns the picture's path, "" for an emptied slot or on a failure.
    std::string RecordSlotPicture(int slot, const std::filesystem::path& firstFrame, int frameCount);
    // A new empty animation: its folder and its row. Returns its id, 0 on failure.
    int NewLayer();
    // A GIF, PNG or JPEG file as a new animation (frames capped at the slot capacity). On any
    // failure nothing is left behind: no folder, no row.
    ImportResult ImportAnimation(const std::filesystem::path& file);
    // Removes the animation's folder and its rows. A row whose folder name is not a stamp, or
    // whose folder is not inside the library, keeps its files (the rows still go). False
    // when the row could not be deleted.
    bool DeleteLayer(int ledId);
    // The animation's folder; empty when its row is missing or its folder name is not a stamp.
    std::filesystem::path FolderOf(int ledId) const;
    // The folder of a layer row, under the same rule.
    std::filesystem::path FolderOf(const LedLayerRecord& layer) const;
    // The frames of an animation in order, with the full path of each frame file.
    std::vector<LedFrameRecord> Frames(int ledId) const;

    // Stores the frames as the animation's frames, in this order: edited pictures are written
    // into the folder as new files, then the rows are replaced in one transaction, then the
    // files no frame uses any more are removed. On a failure the old rows and files stay and
    // `error` says which step failed. `frames` gets the stored file names (edits cleared).
    bool SaveFrames(int ledId, std::vector<FrameEntry>& frames, std::string* error);

    // Creates a folder named by a fresh stamp inside `parent`, exclusively (a stamp taken
    // twice, say after the clock was set back, gives a new one). Returns the stamp, "" when
    // no folder could be made.
    std::string MakeStampFolder(const std::filesystem::path& parent);

private:
    std::string NextStamp();
    // A new file name "<stamp>.png" not used in `folder` yet.
    std::string FreshFrameName(const std::filesystem::path& folder);
    bool InsideLibrary(const std::filesystem::path& folder) const;
    int ImportInto(const std::filesystem::path& file, const DecodeLimits& limits, PictureStatus& status,
                   std::vector<int>* delays, std::string* stampOut);

    LibraryPlaces places_;
    ScreenSize size_;
    int slotCount_;
    int slotCapacity_;
    StampSource stamps_;
};

} // namespace kivo::screen
