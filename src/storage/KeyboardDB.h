#pragma once

// The settings database of the keyboard model in use: one SQLite file per model,
// <data folder>/db/<model name>_data_2.db, holding profiles, per-profile configuration, key
// assignments, macros, lighting, LED and screen animation data.
//
// Threads: KeyboardDB is the one object of the process (Instance()). The UI thread and the
// device worker both use it; every method takes its recursive lock for its whole run, so a
// method may call another on the same thread, and open, create and close are serialised with
// the table operations too. Any thread may call any method.
//
// Failures are quiet: writes return false, id-returning inserts 0, single reads false,
// counts 0 and list reads an empty list. The first failure after an open (the open itself
// included) writes one line naming the file to stderr; later ones stay quiet until a write
// succeeds again (the file works again), after which a new failure is told again.
// Every value is bound as a parameter, never pasted into SQL text.

#include "storage/Records.h"
#include "storage/SQLiteDB.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kivo {

class KeyboardDB {
public:
    // The process-wide object, created on first call (thread-safe) and destroyed at exit.
    static KeyboardDB& Instance();

    // Closes the connection if one is open.
    ~KeyboardDB();
    KeyboardDB(const KeyboardDB&) = delete;
    KeyboardDB& operator=(const KeyboardDB&) = delete;

    // --- file and connection ---

    // DataFolder()/db/<modelName>_data_2.db. Empty for a name that is empty, "." or "..", or
    // holds a '/' or a zero byte (it would leave the db folder).
    static std::filesystem::path DatabaseFilePath(const std::string& modelName);

    // Opens the model's file, creating it with every table (CreateTables) when it does not
    // exist. An existing file is checked: tables or indexes it lacks (a creation cut short)
    // are added in one transaction; a file that is not a database, fails SQLite's quick_check
    // (damaged inside) or has a table without one of its columns is moved aside (renamed
    // with a time stamp, never deleted; MovedAsidePath()) and a new one created. A file that
    // cannot be checked now (locked by another process) is kept as it is. The db folder must
    // exist already (start-up prepares it). True when a connection to that file is open
    // afterwards; reopening the file already open keeps its connection. A connection to
    // another model's file is closed first. The result is also the opened flag.
    [[nodiscard]] bool OpenForDevice(const std::string& modelName);
    // Creates the file last named by OpenForDevice and runs the 34 schema statements in one
    // transaction: all of them or none. True at once when a connection is already open; false
    // when the file cannot be created or a statement fails (the connection stays open).
    [[nodiscard]] bool CreateTables();
    // Where the last OpenForDevice moved a damaged file ("" when it moved none).
    std::string MovedAsidePath() const;

    // What the program should tell the user about. Failed: the first failure since the open
    // or since the file last worked (as on stderr); Recovered: a write succeeded after a
    // Failed (the next failure is a new one); MovedAside: a damaged file was replaced (see
    // MovedAsidePath).
    enum class Event { Failed, Recovered, MovedAside };
    // Called with the database's lock held, on whichever thread met the event: it must only
    // hand the event on (post it), never wait for another thread. Empty: nobody listens.
    void SetEventListener(std::function<void(Event)> listener);
    // Deletes the model's file (and a rollback journal SQLite may have left next to it), closing
    // the connection first when it is on that file. True when no such file remains.
    bool DeleteDatabaseFile(const std::string& modelName);
    // Closes the connection and clears the opened flag. True when closed or nothing was open;
    // false (connection kept) when SQLite refuses.
    bool Close();
    // The opened flag: the result of the last OpenForDevice (cleared by Close).
    bool IsOpened() const;
    // Whether a connection is held.
    bool IsOpen() const;
    // UTF-8 path of the file last named by OpenForDevice ("" before).
    std::string DatabasePath() const;

    // Runs `body` as one transaction: committed when it returns true, rolled back (nothing it
    // wrote stays) when it returns false or the commit fails. The lock is held throughout, so
    // no other thread's write lands inside it. Inside another RunTransaction (same thread) it
    // joins that one. False without a connection, when the write lock cannot be had, or when
    // `body` or the commit fails.
    bool RunTransaction(const std::function<bool()>& body);

    // --- configuration (t_config_data) ---

    // Changes the value of an existing (profile, key) row. False when the statement fails or
    // no such row exists (nothing was stored).
    bool SetConfigValue(int profile, const std::string& key, const std::string& value);
    // Empties `value`, then reads the row. True with the value when the row exists.
    [[nodiscard]] bool GetConfigValue(int profile, const std::string& key, std::string& value);
    // Inserts the default configuration rows of a profile (kDefaultConfig), all or nothing.
    // True when every row was stored.
    bool InsertDefaultConfig(int profile);

    // --- profiles (t_profile_data) ---

    // Inserts an inactive profile of type 0 with the record's name, app, icon_image and
    // bkg_image, then its music layer and custom-light row (both named "Profile"), all or
    // nothing. Returns the new profile id, 0 on failure. Configuration rows are the caller's
    // (InsertDefaultConfig).
    [[nodiscard]] int AddProfile(const ProfileRecord& record);
    // A profile read from a file: AddProfile, its default configuration and `rows` (stored
    // under the new id) in one transaction. All or nothing: returns the new id, or 0 with
    // nothing stored.
    [[nodiscard]] int AddProfileWithKeys(const ProfileRecord& record, std::vector<KeyAssignmentRecord> rows);
    // Deletes the profile row only; its rows in other tables stay. False when the statement fails.
    bool DeleteProfile(int profile);
    bool RenameProfile(int profile, const std::string& name);
    // Empties `name`, then reads it. True when the profile exists.
    [[nodiscard]] bool GetProfileName(int profile, std::string& name);
    // Replaces `list` with every profile in row order; returns the count.
    int ListProfiles(std::vector<ProfileRecord>& list);
    // The same, telling a failed read (false, `list` empty) from an empty table (true).
    [[nodiscard]] bool ReadProfiles(std::vector<ProfileRecord>& list);
    // Number of profiles stored; -1 when it cannot be read.
    [[nodiscard]] int CountProfiles();
    // Makes `profile` the one active profile, in one transaction. False (the old active
    // profile kept) when the profile does not exist or a write fails.
    bool SetActiveProfile(int profile);
    // Id of the first profile with status 1; 0 when none.
    [[nodiscard]] int GetActiveProfile();

    // --- music layers (t_musiclayer_data) ---

    // Inserts a layer with the default effect (foremode 4, amplitude 300, backmode 0, both
    // brightnesses 100). Returns the new layer id, 0 on failure.
    [[nodiscard]] int AddMusicLayer(int profile, const std::string& name);
    [[nodiscard]] bool GetMusicLayer(int layerId, MusicLayerRecord& record);
    // The profile's own layer, found by its profile column (the first when there are several):
    // layer and profile ids drift apart once one insert fails.
    [[nodiscard]] bool GetMusicLayerOfProfile(int profile, MusicLayerRecord& record);
    // Writes the record's six effect fields to the layer.
    bool UpdateMusicLayer(int layerId, const MusicLayerRecord& record);

    // --- lights (t_light_data) ---

    [[nodiscard]] int CountLights(int profile);
    // Inserts every field but light_id. Returns the new light id, 0 on failure.
    [[nodiscard]] int AddLight(const LightRecord& record);
    // Writes the record's eight parameter fields (brightness .. reserved) to the mode `mode` of
    // zone `type` of the record's profile.
    bool UpdateLight(int type, int mode, const LightRecord& record);
    // Clears the status of every mode of (profile, type), then sets the one mode's. Returns the
    // result of the second write.
    bool SetActiveLightMode(int profile, int type, int mode);
    // The active mode of (profile, type); 0 when none (0 is also a valid mode).
    [[nodiscard]] int GetActiveLightMode(int profile, int type);
    [[nodiscard]] bool GetLight(int profile, int type, int mode, LightRecord& record);
    // Replaces `list` with the modes of (profile, type) in row order; returns the count.
    int ListLights(int profile, int type, std::vector<LightRecord>& list);

    // --- per-key colours (t_userlightrgb_data) ---

    // Inserts every item in one transaction (a failing row does not stop the others).
    // Returns the number of items given.
    int AddUserLightColors(const std::vector<UserLightColor>& list);
    bool DeleteUserLightColors(int profile, int userlightId);
    // Replaces the colours of (profile, slot) by `list` in one transaction, so a reader never
    // sees the slot half written. False when a statement failed (what was done is committed).
    bool ReplaceUserLightColors(int profile, int userlightId, const std::vector<UserLightColor>& list);
    int ListUserLightColors(int profile, int userlightId, std::vector<UserLightColor>& list);

    // --- custom light (t_customlight_data) ---

    // Inserts a row with speed 15 and brightness 15. Returns the new id, 0 on failure.
    [[nodiscard]] int AddCustomLight(int profile, const std::string& name);

    // --- key assignments (t_key_macro_data) ---

    [[nodiscard]] int CountKeyAssignments(int profile);
    // Removes the key's row, then inserts the record unless both macro_value and macro_value2
    // are 0 (the default assignment has no row). Returns the new key_id; 0 when key_code is 0
    // (nothing changes), for a default assignment, or on failure.
    int SaveKeyAssignment(const KeyAssignmentRecord& record);
    // Inserts every record in one transaction, without deleting first.
    void AddKeyAssignments(const std::vector<KeyAssignmentRecord>& list);
    // Writes the record's assignment fields to its (profile, fn_layer, key_code) row.
    void UpdateKeyAssignment(const KeyAssignmentRecord& record);
    // UpdateKeyAssignment for every record in one transaction.
    void UpdateKeyAssignments(const std::vector<KeyAssignmentRecord>& list);
    [[nodiscard]] bool GetKeyAssignment(int profile, int fnLayer, int keyCode, KeyAssignmentRecord& record);
    // List reads replace `list` with the rows in row order and return the count.
    int ListLayerKeyAssignments(int profile, int fnLayer, std::vector<KeyAssignmentRecord>& list);
    int ListProfileKeyAssignments(int profile, std::vector<KeyAssignmentRecord>& list);
    int ListAllKeyAssignments(std::vector<KeyAssignmentRecord>& list);

    // --- macros (t_macro_data) and their steps (t_macrorecord) ---

    // Inserts a macro that plays once (play_type 0, play_times 1, delay_type 1, delay_time 0).
    // Returns the new macro id, 0 on failure.
    [[nodiscard]] int AddMacro(const std::string& name);
    bool RenameMacro(int macroId, const std::string& name);
    // Writes name, play_type, play_times, delay_type and delay_time of the record's macro.
    bool UpdateMacro(const MacroRecord& record);
    // Deletes the macro, then (only if that worked) its steps. True when both worked.
    bool DeleteMacro(int macroId);
    [[nodiscard]] bool GetMacro(int macroId, MacroRecord& record);
    int ListMacros(std::vector<MacroRecord>& list);

    // Inserts every step in one transaction.
    void AddMacroSteps(const std::vector<MacroStepRecord>& list);
    // Replaces `list` with the macro's steps ordered by record_index; returns the count.
    int ListMacroSteps(int macroId, std::vector<MacroStepRecord>& list);
    bool DeleteMacroSteps(int macroId);
    [[nodiscard]] int CountMacroSteps(int macroId);
    [[nodiscard]] int CountAllMacroSteps();

    // --- LED animation layers (t_ledlayer_data) and frames (t_ledframe_data) ---

    // Inserts a layer of profile 1 whose name, file_dir and first_file are all `name`, with
    // frame_size 0. Returns the new led_id, 0 on failure.
    [[nodiscard]] int AddLedLayer(const std::string& name);
    bool SetLedLayerFrameSize(int ledId, int frameSize);
    bool SetLedLayerFirstFile(int ledId, const std::string& file);
    // Deletes the layer row, then its frames whatever that gave. Returns the layer delete's result.
    bool DeleteLedLayer(int ledId);
    [[nodiscard]] bool GetLedLayer(int ledId, LedLayerRecord& record);
    // Replaces `list` with the layers of profile 1 in row order; returns the count.
    int ListLedLayers(std::vector<LedLayerRecord>& list);
    // Inserts every frame in one transaction. Returns the number of frames given.
    int AddLedFrames(const std::vector<LedFrameRecord>& list);
    bool DeleteLedFrames(int ledId);
    // Replaces `list` with the layer's frames ordered by frame_index; returns the count.
    int ListLedFrames(int ledId, std::vector<LedFrameRecord>& list);
    [[nodiscard]] int CountLedFrames(int ledId);
    // Deletes every layer and every frame.
    void DeleteAllLedData();

    // --- LCD screen files (t_tftscreen_data) ---

    // Inserts a file of profile 1. Returns the new tft_id, 0 on failure.
    [[nodiscard]] int AddScreenFile(int frameSize, const std::string& fileName);
    // Replaces `list` with the files of profile 1 in row order; returns the count.
    int ListScreenFiles(std::vector<ScreenFileRecord>& list);
    // Sets a file's frame count and picture. False when the row could not be written.
    bool SetScreenFile(int tftId, int frameSize, const std::string& fileName);

    // --- screen animation saving (KeyboardDBScreen.cpp) ---

    // Replaces the layer's frames with `frames` and sets its first_file (the first frame's
    // file_name, "" for none) and frame_size, all in one transaction: on any failure nothing
    // changes and the result is false. False too when no layer `ledId` exists.
    [[nodiscard]] bool ReplaceLedFrames(int ledId, const std::vector<LedFrameRecord>& frames);

    // --- per-application profiles (t_app_rule_data, KeyboardDBAppRules.cpp) ---

    // Replaces `list` with the rules in the order they are tried. False (`list` empty) when
    // they cannot be read.
    [[nodiscard]] bool ReadAppRules(std::vector<AppRuleRecord>& list);
    // Replaces every rule with `list` (rule_id ignored), in one transaction: all or nothing.
    [[nodiscard]] bool ReplaceAppRules(const std::vector<AppRuleRecord>& list);
    // Appends `list` after the stored rules, in one transaction (or the caller's): all or nothing.
    [[nodiscard]] bool AddAppRules(const std::vector<AppRuleRecord>& list);

private:
    KeyboardDB() = default;

    class Query;
    friend class Query;

    bool CloseLocked();
    bool CreateTablesLocked();
    bool CreateSchemaLocked();
    bool CheckSchemaLocked();
    enum class FileCheck { Sound, Damaged, Unknown };
    FileCheck QuickCheckLocked();
    bool HasColumnsLocked(const std::string& table, const std::vector<std::string>& columns);
    void AddMissingConfigLocked();
    bool MoveAsideLocked();
    void Tell(Event event);
    // Write the one stderr line of this session: for an SQLite failure `result` on the open
    // connection, or for a failed open.
    void NoteFailure(int result);
    void NoteOpenFailure();
    // A write was kept: a failure told before is over.
    void NoteWriteSuccess();
    template <typename... Args> bool Write(const char* sql, const Args&... args);
    template <typename... Args> int Insert(const char* sql, const Args&... args);
    template <typename... Args> int Count(const char* sql, const Args&... args);
    template <typename Record, typename ReadRow, typename... Args>
    int List(std::vector<Record>& list, ReadRow readRow, const char* sql, const Args&... args);
    // List, true only when every row was read (the statement ran to its end).
    template <typename Record, typename ReadRow, typename... Args>
    bool ListAll(std::vector<Record>& list, ReadRow readRow, const char* sql, const Args&... args);
    template <typename Record, typename ReadRow, typename... Args>
    bool ReadOne(Record& record, ReadRow readRow, const char* sql, const Args&... args);
    template <typename Record, typename BindRow>
    void BulkWrite(const char* sql, const std::vector<Record>& list, BindRow bindRow);

    SQLiteDB db_;
    mutable std::recursive_mutex mutex_;
    std::string path_;
    bool opened_ = false;
    bool failureReported_ = false;
    std::string movedAside_;
    std::function<void(Event)> listener_;
};

} // namespace kivo
