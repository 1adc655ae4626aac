// Key and knob writes: the pending set of key changes, the knob's records, the stored-row
// rules, and what reaches the virtual keyboard's maps (the exact reports between begin and end).
#include "catalog/KeyCodes.h"
#include "catalog/KeyValue.h"
#include "core/DeviceDataFixture.h"
#include "core/KeyAssignments.h"
#include "core/KeyWriter.h"
#include "core/KnobRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

using test::Bytes;
using test::DeviceDataTest;

// Follows key and knob changes from a pick to the keyboard's key maps. The first tests work on
// plain values: what the pending set keeps, which knob actions count as changed, and how repeat
// counts and captions are formed. The KeyWriteTest cases then store a row, queue the same record
// and call the writer by hand, so that the reports and the resulting map can be compared byte by
// byte. ReadDeviceData has to run before a key is looked up or written, because its snapshot holds
// the key positions. An ordinary key takes three map bytes: 0x10, the modifier mask and the key
// code.
KeyAssignmentRecord Key(int profile, int layer, int code, int value, const std::string& caption = "") {
    KeyAssignmentRecord record;
    record.profile = profile;
    record.fn_layer = layer;
    record.key_code = code;
    record.macro_type = kCategoryKey;
    record.macro_value = value;
    record.macro_desc = caption;
    return record;
}

// --- the pending set ---

// A compact name of what is queued: "K<layer>:<code>=<value>", "R<layer>", "L<layer>", "A".
std::string Describe(const std::vector<KeyWrite>& writes) {
    std::string text;
    for (const KeyWrite& write : writes) {
        if (!text.empty())
            text += " ";
        switch (write.kind) {
        case KeyWrite::Kind::Key:
            text += "K" + std::to_string(write.layer) + ":" + std::to_string(write.record.key_code) + "=" +
                    std::to_string(write.record.macro_value);
            break;
        case KeyWrite::Kind::RestoreLayer:
            text += "R" + std::to_string(write.layer);
            break;
        case KeyWrite::Kind::Layer:
            text += "L" + std::to_string(write.layer);
            break;
        case KeyWrite::Kind::AllLayers:
            text += "A";
            break;
        }
        // Profile 1 is left out to keep the expected texts short; another profile shows as a
        // suffix, so key 4 set to 9 in profile 2 reads "K0:4=9@2".
        if (write.profile != 1)
            text += "@" + std::to_string(write.profile);
    }
    return text;
}

TEST(KeyWriteQueue, LaterChangesReplaceWhatTheyCover) {
    const KeyWrite a1 = KeyWrite::OneKey(Key(1, 0, 4, 5));
    const KeyWrite a2 = KeyWrite::OneKey(Key(1, 0, 4, 6));
    const KeyWrite b = KeyWrite::OneKey(Key(1, 0, 5, 7));
    const KeyWrite aLayer2 = KeyWrite::OneKey(Key(1, 2, 4, 8));
    const KeyWrite aProfile2 = KeyWrite::OneKey(Key(2, 0, 4, 9));
    // The fields are kind, profile, layer and record; the record stays empty because these kinds
    // concern whole layers.
    const KeyWrite restore0{KeyWrite::Kind::RestoreLayer, 1, 0, {}};
    const KeyWrite resend0{KeyWrite::Kind::Layer, 1, 0, {}};
    const KeyWrite all{KeyWrite::Kind::AllLayers, 1, 0, {}};
    struct Row {
        const char* name;
        std::vector<KeyWrite> added;
        const char* queued;
    };
    // A change drops earlier entries it covers and is then added at the end, which is why the
    // repeated key 4 ends up behind key 5. Covering works backwards in time only: a key picked
    // after a restore must survive it, and a layer resend queued after "all layers" is still
    // listed.
    const Row rows[] = {
        {"two keys both stay", {a1, b}, "K0:4=5 K0:5=7"},
        {"the same key again keeps the newer pick", {a1, b, a2}, "K0:5=7 K0:4=6"},
        {"the same key on another layer stays", {a1, aLayer2}, "K0:4=5 K2:4=8"},
        {"another profile's pick is not touched", {a1, aProfile2}, "K0:4=5 K0:4=9@2"},
        {"a restore drops that layer's keys", {a1, aLayer2, restore0}, "K2:4=8 R0"},
        {"a key after a restore is kept", {restore0, a1}, "R0 K0:4=5"},
        {"a resend covers the restore before it", {restore0, resend0}, "L0"},
        {"all layers drop everything earlier", {a1, aLayer2, restore0, all}, "A"},
        {"a resend does not drop all layers", {all, resend0}, "A L0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeyWriteQueue queue;
        for (const KeyWrite& write : row.added)
            queue.Add(write);
        EXPECT_EQ(Describe(queue.Take()), row.queued);
        EXPECT_TRUE(queue.Empty());
    }
}

// --- the knob's records ---

TEST(KnobRecords, EveryChangedActionIsWrittenOnce) {
    KnobRecords knob;
    // The three numbers are the map positions of the knob's three actions; -1 marks one whose
    // position is not known.
    knob.SetPositions({84, 85, -1});
    knob.Change(1, 0, Key(1, 1, 0, 4));
    knob.Change(1, 2, Key(1, 1, 0, 5));
    knob.Change(3, 0, Key(1, 3, 0, 6));
    knob.Change(4, 0, Key(1, 4, 0, 7)); // no layer 4
    knob.Change(0, 3, Key(1, 0, 0, 7)); // no action 3
    const std::vector<KnobRecords::Write> writes = knob.TakeChanges();
    // Five changes went in, but the one for layer 4 and the one for action 3 are out of range and
    // are ignored without an error, which leaves three.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ((std::vector<int>{writes[0].layer, writes[0].action, writes[0].position}),
              (std::vector<int>{1, 0, 84}));
    EXPECT_EQ(writes[1].position, -1) << "an unknown position is the writer's to skip";
    EXPECT_EQ(writes[2].record.macro_value, 6);
    EXPECT_TRUE(knob.TakeChanges().empty());

    // A load from the keyboard replaces the records and forgets what was pending.
    knob.Change(2, 1, Key(1, 2, 0, 9));
    // The loaded records all carry key code 0. Load fills in the position of each action, so
    // action 1 comes back with key code 85.
    knob.Load(2, {Key(1, 2, 0, 10), Key(1, 2, 0, 11), Key(1, 2, 0, 12)});
    EXPECT_TRUE(knob.TakeChanges().empty());
    EXPECT_EQ(knob.Layer(2)[1].macro_value, 11);
    EXPECT_EQ(knob.Layer(2)[1].key_code, 85) << "records carry their position";
    // Only known positions take part in a whole-layer write.
    const auto overlay = knob.Overlay(2);
    // Action 2 sits at -1 and is left out. Were it included, a whole-layer write would patch an
    // entry at a negative position.
    ASSERT_EQ(overlay.size(), 2u);
    EXPECT_EQ(overlay[0].first, 84);
    EXPECT_EQ(overlay[1].first, 85);
}

// --- stored-row rules ---

TEST(KeyAssignmentRules, RepeatCountAndCombinationCaption) {
    // The result is kept within 1 to 255. Text that is not a number from end to end counts as 1,
    // so "12a" gives 1 and not 12, and a number too long for an int still ends at 255.
    const std::pair<const char*, int> counts[] = {
        {"", 1},    {"0", 1},   {"1", 1}, {"42", 42}, {"255", 255}, {"300", 255}, {"99999999999999", 255},
        {"abc", 1}, {"12a", 1}, {"-3", 1}};
    for (const auto& [text, count] : counts)
        EXPECT_EQ(RepeatCountOf(text), count) << '"' << text << '"';

    struct Row {
        int mask;
        const char* key;
        const char* caption;
    };
    // The mask is read from the lowest bit up: 0x01 LCtrl, 0x02 LShift, 0x04 LAlt, 0x08 LWin, 0x10
    // RCtrl, 0x20 RShift, 0x40 Alt, 0x80 RWin. So 0x41 is 0x40 + 0x01 and gives "LCtrl+ Alt".
    // Modifiers are joined by "+ " but the key by " + ", and an empty key adds no separator.
    const Row rows[] = {
        {0x41, "A", "LCtrl+ Alt + A"}, {0x41, "", "LCtrl+ Alt"},
        {0x03, "", "LCtrl+ LShift"},   {0x00, "F5", "F5"},
        {0x80, "Tab", "RWin + Tab"},   {0xFF, "", "LCtrl+ LShift+ LAlt+ LWin+ RCtrl+ RShift+ Alt+ RWin"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CombinationCaption(row.mask, row.key), row.caption) << row.mask << " " << row.key;
}

// Adds a KeyWriter to the device-data fixture and helpers that look at the three places a pick
// ends up: the stored row, the wire and the keyboard's map. No worker runs here, so nothing is
// sent until a test calls WriteKeys or WriteKnob.
class KeyWriteTest : public DeviceDataTest {
protected:
    KeyWriteTest() : writer(context, manager, data) {}

    // The keyboard's current map of `layer`.
    Bytes Map(int layer) {
        Bytes map;
        Arrange([&](sim::VirtualKeyboard& kb) { map = kb.keyMaps[static_cast<size_t>(layer)]; });
        return map;
    }
    Bytes EntryOf(int layer, int code) {
        // Entries are three bytes wide, so a key at position 10 starts at byte 30. The code must
        // be one the keyboard has, otherwise at() throws.
        const size_t at = static_cast<size_t>(data.Snapshot().positionOfCode.at(code)) * 3;
        // Kept in a local because Map returns a new copy on each call, and both iterators must
        // come from the same one.
        const Bytes map = Map(layer);
        return Bytes(map.begin() + static_cast<long>(at), map.begin() + static_cast<long>(at) + 3);
    }
    // The reports written since the wire was cleared, each cut to its first 11 bytes after
    // the report id.
    std::vector<Bytes> Reports() {
        std::vector<Bytes> reports;
        // After the cut, index 0 is 0xAA, 1 the command, 2 and 3 the offset, 4 the length, and 8
        // to 10 the first map entry. The range assumes reports of at least 12 bytes.
        for (const Bytes& report : sim->Received(node))
            reports.emplace_back(report.begin() + 1, report.begin() + 12);
        return reports;
    }
    // Stores a pick as the page does and queues it.
    void Pick(int layer, int code, int value, const std::string& caption) {
        KeyboardDB& db = KeyboardDB::Instance();
        KeyAssignmentRecord record = LoadAssignment(db, 1, layer, {code, UsageName(code)});
        record.macro_type = kCategoryKey;
        record.macro_value = value;
        // macro_value2 holds the modifier mask. It is cleared so that a combination stored earlier
        // on this key does not leak into a plain pick.
        record.macro_value2 = 0;
        record.macro_value3 = 0;
        record.macro_desc = caption;
        StoreAssignment(db, record);
        writer.Pending().Add(KeyWrite::OneKey(record));
    }
    // The stored row as "type|value|value2|value3|caption", always read from profile 1, the
    // profile Pick writes to. A plain A reads "2|4|0|0|A".
    std::string Row(int layer, int code) {
        KeyAssignmentRecord r;
        if (!KeyboardDB::Instance().GetKeyAssignment(1, layer, code, r))
            return "<none>";
        return std::to_string(r.macro_type) + "|" + std::to_string(r.macro_value) + "|" +
               std::to_string(r.macro_value2) + "|" + std::to_string(r.macro_value3) + "|" + r.macro_desc;
    }

    KeyWriter writer;
};

// USB HID keyboard usage codes, the same numbers that appear as the third byte of a map entry.
constexpr int kEsc = 41, kA = 4, kB = 5;

// Shows that one pick costs three reports: begin 0x10, a three-byte entry, end 0x11. The command
// names the layer in steps of two from 0x1B, so layer index 2 is 0x1B + 2 * 2 = 0x1F. Esc at
// position 0 makes the offset zero.
TEST_F(KeyWriteTest, OneKeyIsOneEntryBetweenBeginAndEnd) {
    Connect(101);
    ASSERT_TRUE(data.ReadDeviceData());
    ASSERT_EQ(data.Snapshot().positionOfCode.at(kEsc), 0);
    struct Case {
        const char* name;
        int layer;
        Bytes entryReport;
    };
    const Case cases[] = {
        {"layer 1 (Esc at position 0)", 0, {0xAA, 0x1B, 0x00, 0x00, 0x03, 0, 0, 0, 0x10, 0x00, 0x04}},
        {"layer 3", 2, {0xAA, 0x1F, 0x00, 0x00, 0x03, 0, 0, 0, 0x10, 0x00, 0x04}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the reports of the previous case, which would otherwise be counted among the three
        // expected.
        sim->ClearWire();
        Pick(c.layer, kEsc, kA, "A");
        writer.WriteKeys();
        const std::vector<Bytes> reports = Reports();
        ASSERT_EQ(reports.size(), 3u);
        EXPECT_EQ(reports[0][1], 0x10);
        EXPECT_EQ(reports[1], c.entryReport);
        EXPECT_EQ(reports[2][1], 0x11);
        EXPECT_EQ(EntryOf(c.layer, kEsc), (Bytes{0x10, 0x00, 0x04}));
        EXPECT_EQ(Row(c.layer, kEsc), "2|4|0|0|A");
    }
}

TEST_F(KeyWriteTest, TwoQuickPicksBothReachTheKeyboard) {
    Connect(101);
    ASSERT_TRUE(data.ReadDeviceData());
    // The two keys swap their values, so a lost pick or one written to the wrong entry shows up in
    // the map. Both are queued before the single WriteKeys call.
    Pick(1, kA, kB, "B");
    Pick(1, kB, kA, "A"); // before the worker ran
    writer.WriteKeys();
    EXPECT_EQ(EntryOf(1, kA), (Bytes{0x10, 0x00, 0x05}));
    EXPECT_EQ(EntryOf(1, kB), (Bytes{0x10, 0x00, 0x04}));
}

TEST_F(KeyWriteTest, CombinationWithModifiers) {
    Connect(101);
    ASSERT_TRUE(data.ReadDeviceData());
    KeyboardDB& db = KeyboardDB::Instance();
    KeyAssignmentRecord record = LoadAssignment(db, 1, 0, {kEsc, "Esc"});
    record.macro_type = kCategoryKey;
    record.macro_value = kA;
    // 0x01 | 0x40 is 0x41, the middle byte of the map entry, and shows up as 65 in the decimal
    // text of the row.
    record.macro_value2 = 0x01 | 0x40; // left Ctrl + right Alt
    record.macro_desc = CombinationCaption(0x41, "A");
    StoreAssignment(db, record);
    writer.Pending().Add(KeyWrite::OneKey(record));
    writer.WriteKeys();
    EXPECT_EQ(EntryOf(0, kEsc), (Bytes{0x10, 0x41, 0x04}));
    EXPECT_EQ(Row(0, kEsc), "2|4|65|0|LCtrl+ Alt + A");
}

TEST_F(KeyWriteTest, RestoredLayerIsTheDefaultMapInSevenPages) {
    Connect(101);
    ASSERT_TRUE(data.ReadDeviceData());
    // Two keys are changed first, so that the layer really differs from its defaults and the
    // restore has something to undo.
    Pick(0, kA, kB, "B");
    Pick(0, kEsc, kA, "A");
    writer.WriteKeys();
    ASSERT_EQ(EntryOf(0, kA), (Bytes{0x10, 0x00, 0x05}));

    const DeviceDataSnapshot snapshot = data.Snapshot();
    // Puts the rows back only; the keyboard still has the picks until the RestoreLayer write
    // queued below has run.
    const std::vector<KeyAssignmentRecord> restored =
        RestoreLayerRows(KeyboardDB::Instance(), 1, 0, snapshot.defaultMaps[0], snapshot.codeOfPosition);
    EXPECT_FALSE(restored.empty());
    EXPECT_EQ(Row(0, kA), "2|4|0|0|A") << "the defaults are back in the rows";
    // Compares just the type and the value, 41 being Esc itself, and leaves the caption open.
    EXPECT_EQ(Row(0, kEsc).substr(0, 5), "2|41|");
    sim->ClearWire();
    writer.Pending().Add({KeyWrite::Kind::RestoreLayer, 1, 0, {}});
    writer.WriteKeys();
    const std::vector<Bytes> reports = Reports();
    ASSERT_EQ(reports.size(), 9u) << "begin, seven pages of 56 bytes, end";
    // Report 0 is the begin and report 8 the end, which leaves 1 to 7 for the pages of layer index
    // 0.
    for (size_t page = 1; page <= 7; ++page)
        EXPECT_EQ(reports[page][1], 0x1B) << page;
    const Bytes defaults(snapshot.defaultMaps[0].begin(), snapshot.defaultMaps[0].end());
    EXPECT_EQ(Map(0), defaults);
}

// The way a pick is written depends on the firmware version in the snapshot. With "115" one
// changed key on layer index 2 makes the writer send all four layers, 0x1B to 0x21; with a newer
// version it sends the entry alone.
TEST_F(KeyWriteTest, FirmwareWithoutSingleKeyWritesGetsFourLayers) {
    Connect(102); // the virtual K80 Matrix runs firmware 1.15
    ASSERT_TRUE(data.ReadDeviceData());
    ASSERT_EQ(data.Snapshot().firmwareText, "115");
    sim->ClearWire();
    Pick(2, kA, kB, "B");
    writer.WriteKeys();
    std::vector<int> commands = Commands();
    EXPECT_EQ(commands, (std::vector<int>{0x10, 0x1B, 0x1D, 0x1F, 0x21, 0x11})) << "no single entry";
    EXPECT_EQ(EntryOf(2, kA), (Bytes{0x10, 0x00, 0x05}));

    // The same model with newer firmware takes the single entry.
    Arrange([](sim::VirtualKeyboard& kb) {
        // The version is stored low byte first, so 0x16 and 0x01 make 1.16, one step above the
        // 1.15 checked before. The writer sees it only after ReadDeviceData has renewed the
        // snapshot.
        kb.info[6] = 0x16;
        kb.info[7] = 0x01;
    });
    ASSERT_TRUE(data.ReadDeviceData());
    sim->ClearWire();
    Pick(2, kB, kA, "A");
    writer.WriteKeys();
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x1F, 0x11}));
}

TEST_F(KeyWriteTest, FailedEntryResendsItsLayerWholeNextTime) {
    Connect(101);
    ASSERT_TRUE(data.ReadDeviceData());
    Pick(1, kA, kB, "B");
    // Refuses a single page of layer index 1, so the entry fails now and the next run gets
    // through.
    sim->RefusePages(node, 1, 0x1D);
    writer.WriteKeys();
    EXPECT_EQ(EntryOf(1, kA), (Bytes{0x10, 0x00, 0x04})) << "refused: the keyboard kept its value";
    ASSERT_FALSE(writer.Pending().Empty());
    sim->ClearWire();
    writer.WriteKeys();
    // Commands names a run of pages with the same command once, so this list looks like that of a
    // single entry. The report count on the next line tells the two apart.
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x1D, 0x11}));
    EXPECT_GT(sim->Received(node).size(), 3u) << "the whole layer, in pages";
    EXPECT_EQ(EntryOf(1, kA), (Bytes{0x10, 0x00, 0x05}));
}

TEST_F(KeyWriteTest, KeyWithoutAPositionSendsNoEntry) {
    Connect(101);
    ASSERT_TRUE(data.ReadDeviceData());
    constexpr int kF13 = 0x68; // in no map of this keyboard
    ASSERT_EQ(data.Snapshot().positionOfCode.count(kF13), 0u);
    // Stored and queued like any other pick. The missing position matters only in WriteKeys, which
    // passes over this key, goes on to Esc and leaves neither pending.
    Pick(0, kF13, kA, "A");
    Pick(0, kEsc, kB, "B");
    sim->ClearWire();
    writer.WriteKeys();
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x1B, 0x11})) << "only the key the keyboard has";
    EXPECT_EQ(Row(0, kF13), "2|4|0|0|A") << "the pick itself is kept";
    EXPECT_TRUE(writer.Pending().Empty()) << "nothing to resend";
}

TEST_F(KeyWriteTest, PicksOfAnotherProfileAreDropped) {
    Connect(101);
    ASSERT_TRUE(data.ReadDeviceData());
    Pick(1, kA, kB, "B");
    context.currentProfile = 2; // switched before the worker ran; the apply wrote profile 2
    sim->ClearWire();
    writer.WriteKeys();
    // Not even a begin and end pair goes out. The queued record belongs to profile 1, and writing
    // it would put that key into the map of profile 2.
    EXPECT_TRUE(sim->Received(node).empty());
}

TEST_F(KeyWriteTest, KnobWritesAndSurvivesWholeLayerWrites) {
    Connect(103);
    ASSERT_TRUE(data.ReadDeviceData());
    const std::array<int, 3> positions = data.Knob().Positions();
    // Guards the offset computed below: with an unknown position of -1 it would be negative and
    // the map iterators would leave the buffer.
    ASSERT_GE(positions[1], 0);
    // Action 1 on layer 2 becomes "A".
    KeyAssignmentRecord record = data.Knob().Layer(2)[1];
    record.macro_type = kCategoryKey;
    record.macro_value = kA;
    record.macro_desc = "A";
    data.Knob().Change(2, 1, record);
    sim->ClearWire();
    writer.WriteKnob();
    const std::vector<Bytes> reports = Reports();
    ASSERT_EQ(reports.size(), 3u);
    // The offset is split low byte first. Position 86, for example, gives 258, sent as 0x02 and
    // 0x01.
    const int offset = positions[1] * 3;
    EXPECT_EQ(reports[1], (Bytes{0xAA, 0x1F, static_cast<uint8_t>(offset & 0xFF),
                                 static_cast<uint8_t>(offset >> 8), 0x03, 0, 0, 0, 0x10, 0x00, 0x04}));
    sim->ClearWire();
    writer.WriteKnob();
    EXPECT_TRUE(sim->Received(node).empty()) << "nothing changed since";

    // A profile apply rewrites every layer: the knob keeps the user's choice.
    data.ApplyProfile();
    Bytes map = Map(2);
    EXPECT_EQ(Bytes(map.begin() + offset, map.begin() + offset + 3), (Bytes{0x10, 0x00, 0x04}));

    // An unknown position sends nothing at all.
    data.Knob().SetPositions({-1, -1, -1});
    data.Knob().Change(0, 0, record);
    sim->ClearWire();
    writer.WriteKnob();
    EXPECT_TRUE(sim->Received(node).empty());
}

TEST_F(KeyWriteTest, RowsForMissingKeys) {
    Connect(101);
    KeyboardDB& db = KeyboardDB::Instance();
    KeyAssignmentRecord row;
    // A key without a row gets one, with its layout fields, instead of a silent no-op.
    KeyAssignmentRecord pick = LoadAssignment(db, 2, 1, {kB, "B"});
    // The key is B and its new value A, so the checks below can tell the layout fields, which
    // describe the key itself, from the assigned value.
    pick.macro_type = kCategoryKey;
    pick.macro_value = kA;
    pick.macro_desc = "A";
    StoreAssignment(db, pick);
    ASSERT_TRUE(db.GetKeyAssignment(2, 1, kB, row));
    EXPECT_EQ(row.macro_value, kA);
    EXPECT_EQ(row.layout_value, kB);
    EXPECT_EQ(row.layout_desc, "B");
}

// Removing a macro has to give its keys their defaults back layer by layer. The macro sits on the
// A key in layers 0 and 2 of profile 3, and the call names no profile, so it has to find the rows
// by the macro alone.
TEST_F(KeyWriteTest, ReleasedMacroKeysTakeTheirOwnLayersDefaults) {
    Connect(101);
    ASSERT_TRUE(data.ReadDeviceData());
    KeyboardDB& db = KeyboardDB::Instance();
    const int macro = db.AddMacro("M1");
    ASSERT_GT(macro, 0);
    for (int layer : {0, 2}) {
        KeyAssignmentRecord record = LoadAssignment(db, 3, layer, {kA, "A"});
        record.macro_type = kCategoryMacro;
        record.macro_value = macro;
        record.macro_desc = "M1";
        StoreAssignment(db, record);
    }
    // Layer 2's default for the A key differs from layer 0's.
    DeviceDataSnapshot snapshot = data.Snapshot();
    const size_t at = static_cast<size_t>(snapshot.positionOfCode.at(kA)) * 3;
    snapshot.defaultMaps[2][at] = kKindConsumer;
    snapshot.defaultMaps[2][at + 1] = 0xE9; // volume up
    snapshot.defaultMaps[2][at + 2] = 0x00;
    ASSERT_TRUE(ReleaseMacroKeys(db, macro, snapshot.defaultMaps, snapshot.positionOfCode));
    KeyAssignmentRecord row;
    ASSERT_TRUE(db.GetKeyAssignment(3, 0, kA, row));
    EXPECT_EQ((std::vector<int>{row.macro_type, row.macro_value}), (std::vector<int>{kCategoryKey, kA}));
    ASSERT_TRUE(db.GetKeyAssignment(3, 2, kA, row));
    EXPECT_EQ(row.macro_type, kCategoryMedia) << "layer 2 from layer 2's defaults";
    // The first call left no key bound to the macro, and false reports that nothing was changed.
    EXPECT_FALSE(ReleaseMacroKeys(db, macro, snapshot.defaultMaps, snapshot.positionOfCode))
        << "nothing left";
}

} // namespace
} // namespace kivo
