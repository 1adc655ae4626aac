// The tray item over a private session bus, as a StatusNotifier panel meets it: a stand-in
// watcher it registers with, and a stand-in host that reads the item and its menu and clicks.
#include "platform/qt/DBusStatusNotifier.h"
#include "support/NoticeBus.h"
#include "support/TrayBus.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo {
namespace {

using Kind = TrayMenuItem::Kind;
using test::FakeStatusNotifierWatcher;
using test::FakeTrayHost;
using test::PrivateSessionBus;

class StatusNotifier : public ::testing::Test {
protected:
    StatusNotifier() : watcher(std::make_unique<FakeStatusNotifierWatcher>(bus.Address())) {}

    // The item on a connection of the program's own, registered with the watcher.
    void Start() {
        StatusNotifierEvents events;
        events.activate = [this] {
            ++activations;
        };
        events.contextMenu = [this] {
            ++contextMenus;
        };
        events.menuItem = [this](int id) {
            clicked.push_back(id);
        };
        events.hostChanged = [this](bool shown) {
            hostChanges.push_back(shown);
        };
        // The connection has a name of its own because Qt keeps connections by name. The
        // destructor must drop the same name, or the next test would be handed this connection,
        // which leads to a bus that is gone.
        item = std::make_unique<DBusStatusNotifier>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "kivo-program"), "kivo-hub",
            "kivo-hub", "KIVO HUB", std::move(events));
        // Registration arrives over the bus, so the wait has to come before Items().back(), which
        // needs at least one entry. ASSERT_TRUE returns from the function on failure, so Start has
        // to stay void.
        ASSERT_TRUE(watcher->WaitForItems(1));
        host = std::make_unique<FakeTrayHost>(bus.Address(), watcher->Items().back());
    }
    // The host and the item go first, while the connection and the bus are still there for their
    // own cleanup. Only then is the named connection dropped.
    ~StatusNotifier() override {
        host.reset();
        item.reset();
        QDBusConnection::disconnectFromBus("kivo-program");
    }

    // Declared before the others: the constructor reads its address to build the watcher, and
    // members are destroyed in reverse order, so the bus outlives everything that talks over it.
    PrivateSessionBus bus;
    std::unique_ptr<FakeStatusNotifierWatcher> watcher;
    std::unique_ptr<DBusStatusNotifier> item;
    std::unique_ptr<FakeTrayHost> host;
    int activations = 0;
    int contextMenus = 0;
    std::vector<int> clicked;
    // One entry for each hostChanged call, in order: true when a watcher has the item, false when
    // that watcher is lost.
    std::vector<bool> hostChanges;
};

// Tests use both the ids and the positions here: positions 1, 3 and 4 are edited later, and a new
// profile goes in at position 5, right behind the last radio entry. The underscore in "my_keys" is
// there for the label check, and 999 must stay unused because it stands for an unknown entry.
const std::vector<TrayMenuItem> kMenu = {
    {120, Kind::Action, "Show window", false}, {121, Kind::Info, "KIVO K87 - USB cable - 57 %", false},
    {122, Kind::Separator, "", false},         {130, Kind::Radio, "Profile 1", true},
    {131, Kind::Radio, "my_keys", false},      {123, Kind::Separator, "", false},
    {100, Kind::Action, "Exit", false},
};

TEST_F(StatusNotifier, RegistersUnderItsOwnNameWithTheThemedIconAndTheMenuPath) {
    ASSERT_TRUE(watcher->Registered());
    Start();
    EXPECT_EQ(watcher->Items(), QStringList{item->ServiceName()});
    EXPECT_TRUE(item->ServiceName().startsWith("org.kde.StatusNotifierItem-"));
    EXPECT_TRUE(item->IsRegistered());
    EXPECT_EQ(host->ItemProperty("IconName").toString(), "kivo-hub");
    EXPECT_EQ(host->ItemProperty("Id").toString(), "kivo-hub");
    EXPECT_EQ(host->ItemProperty("Title").toString(), "KIVO HUB");
    EXPECT_EQ(host->ItemProperty("Status").toString(), "Active");
    EXPECT_EQ(host->ItemProperty("Category").toString(), "Hardware");
    EXPECT_FALSE(host->ItemProperty("ItemIsMenu").toBool());
    EXPECT_EQ(host->ItemProperty("Menu").value<QDBusObjectPath>().path(), "/MenuBar");
    EXPECT_EQ(host->MenuProperty("Version").toUInt(), 3u);

    // Set after registration, so the host has to learn of it from a signal. The icon name is
    // expected in the tooltip too, although only a title and a text are given here.
    item->SetToolTip("KIVO HUB", "KIVO K87 - USB cable - 57 %");
    ASSERT_TRUE(host->WaitForSignal("NewToolTip"));
    const dbustray::ToolTip tip = host->ToolTip();
    EXPECT_EQ(tip.iconName, "kivo-hub");
    EXPECT_EQ(tip.title, "KIVO HUB");
    EXPECT_EQ(tip.text, "KIVO K87 - USB cable - 57 %");
}

TEST_F(StatusNotifier, PicturesGoOutAsTheyCameAndShortOnesAreDropped) {
    Start();
    // A picture needs width x height x 4 bytes, alpha first: 2 x 1 x 4 = 8, which this one has.
    // The next would need 2 x 2 x 4 = 16 and brings only 4, so it must not reach the host.
    const TrayPixmap twoPixels{2, 1, {0xFF, 0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60}};
    const TrayPixmap shortOne{2, 2, {0xFF, 0x00, 0x00, 0x00}};
    item->SetPixmaps({twoPixels, shortOne});
    ASSERT_TRUE(host->WaitForSignal("NewIcon"));
    const dbustray::PixmapList pixmaps = host->IconPixmap();
    ASSERT_EQ(pixmaps.size(), 1) << "a host would read past the short picture";
    EXPECT_EQ(pixmaps[0].width, 2);
    EXPECT_EQ(pixmaps[0].height, 1);
    EXPECT_EQ(pixmaps[0].argb, QByteArray("\xFF\x10\x20\x30\x80\x40\x50\x60", 8));
}

TEST_F(StatusNotifier, LayoutCarriesEachKindOfEntry) {
    Start();
    item->SetMenu(kMenu);
    uint revision = 0;
    // Entry 0 is the root, depth -1 asks for the whole tree and an empty list asks for all
    // properties.
    const dbustray::LayoutItem root = host->GetLayout(0, -1, {}, &revision);
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties.value("children-display").toString(), "submenu");
    EXPECT_EQ(host->Labels(), (QStringList{"Show window", "KIVO K87 - USB cable - 57 %", "-", "Profile 1",
                                           "my__keys", "-", "Exit"}))
        << "an underscore is doubled, or the panel takes it for a mnemonic";

    struct Row {
        const char* name;
        int id;
        QVariantMap properties;
    };
    // The property maps are compared whole, so an extra property fails as well as a missing one.
    // Defaults must therefore stay out: "enabled" is sent only when it is false, and the toggle
    // properties only for radio entries.
    const Row rows[] = {
        {"command", 120, {{"label", "Show window"}}},
        {"text line", 121, {{"label", "KIVO K87 - USB cable - 57 %"}, {"enabled", false}}},
        {"separator", 122, {{"type", "separator"}}},
        {"chosen profile", 130, {{"label", "Profile 1"}, {"toggle-type", "radio"}, {"toggle-state", 1}}},
        {"other profile", 131, {{"label", "my__keys"}, {"toggle-type", "radio"}, {"toggle-state", 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const dbustray::LayoutItem* entry = test::FindEntry(root, row.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->properties, row.properties);
        EXPECT_TRUE(entry->children.isEmpty());
    }

    // Depth 0 is the root alone; a property filter leaves the rest out; a leaf has no children.
    EXPECT_TRUE(host->GetLayout(0, 0).children.isEmpty());
    // Entry 121 suits this check because it has two properties, a label and "enabled"; with the
    // filter only the label may remain.
    const dbustray::LayoutItem labels = host->GetLayout(0, -1, {"label"});
    EXPECT_EQ(test::FindEntry(labels, 121)->properties,
              (QVariantMap{{"label", "KIVO K87 - USB cable - 57 %"}}));
    EXPECT_EQ(host->GetLayout(130).id, 130);
    QString error;
    (void)host->GetLayout(999, -1, {}, nullptr, &error);
    EXPECT_FALSE(error.isEmpty()) << "an unknown entry is an error, not an empty menu";
}

TEST_F(StatusNotifier, OnlyClicksOnCommandsAndChoicesReachTheProgram) {
    Start();
    item->SetMenu(kMenu);
    struct Row {
        const char* name;
        int id;
        QString event;
        bool reaches;
    };
    // Entry 100 is a command that would accept a click, so its row fails to reach the program
    // because of the event and not because of the entry.
    const Row rows[] = {
        {"a command", 120, "clicked", true},      {"a profile", 131, "clicked", true},
        {"the text line", 121, "clicked", false}, {"a separator", 122, "clicked", false},
        {"a hover", 100, "hovered", false},       {"an unknown entry", 999, "clicked", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clicked.clear();
        // The call itself must succeed for every row, even for the unknown id 999. Only the
        // recorded ids tell whether the program heard of it.
        EXPECT_TRUE(host->Click(row.id, row.event));
        EXPECT_EQ(clicked, row.reaches ? std::vector<int>{row.id} : std::vector<int>{});
    }
    // A left click on the icon, and a host without menus asking for one.
    EXPECT_TRUE(host->CallItem("Activate", {10, 20}));
    // Counts as an activation like the left click, which makes two activations and one context
    // menu below.
    EXPECT_TRUE(host->CallItem("SecondaryActivate", {10, 20}));
    EXPECT_TRUE(host->CallItem("ContextMenu", {10, 20}));
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(contextMenus, 1);
}

TEST_F(StatusNotifier, HostsAreToldWhatChangedAndNothingWhenNothingDid) {
    Start();
    item->SetMenu(kMenu);
    uint first = 0;
    (void)host->GetLayout(0, -1, {}, &first);
    // Signals from the first SetMenu must not be mistaken for those of the change that follows.
    host->ClearSignals();

    // A new battery figure and another chosen profile: the same entries, new properties.
    std::vector<TrayMenuItem> menu = kMenu;
    menu[1].label = "KIVO K87 - USB cable - 23 %";
    menu[3].checked = false;
    menu[4].checked = true;
    item->SetMenu(menu);
    ASSERT_TRUE(host->WaitForSignal("ItemsPropertiesUpdated"));
    const dbustray::ItemPropertiesList updated = host->UpdatedProperties();
    // Three of the seven entries changed: the text line, the profile that lost the mark and the
    // one that gained it. They are expected in menu order.
    ASSERT_EQ(updated.size(), 3);
    EXPECT_EQ(updated[0].id, 121);
    EXPECT_EQ(updated[0].properties.value("label").toString(), "KIVO K87 - USB cable - 23 %");
    EXPECT_EQ(updated[1].id, 130);
    EXPECT_EQ(updated[1].properties.value("toggle-state").toInt(), 0);
    EXPECT_EQ(updated[2].id, 131);
    EXPECT_EQ(updated[2].properties.value("toggle-state").toInt(), 1);
    uint same = 0;
    (void)host->GetLayout(0, -1, {}, &same);
    // Changed properties alone leave the revision as it was, since the set of entries is the same.
    EXPECT_EQ(same, first);

    // The same menu again: no signal (a panel would redraw for nothing).
    host->ClearSignals();
    // Nothing is checked right here. Signals from one sender arrive in order, so one sent by this
    // call would be in the list before LayoutUpdated, and the count of exactly one below would
    // fail.
    item->SetMenu(menu);
    // A profile more: the layout itself changed, under a new revision.
    menu.insert(menu.begin() + 5, {132, Kind::Radio, "Games", false});
    item->SetMenu(menu);
    ASSERT_TRUE(host->WaitForSignal("LayoutUpdated"));
    ASSERT_EQ(host->Signals().size(), 1u) << host->Signals().front().member.toStdString();
    const QList<QVariant> arguments = host->Signals().front().message.arguments();
    uint now = 0;
    (void)host->GetLayout(0, -1, {}, &now);
    EXPECT_GT(now, first);
    // The signal names the revision that GetLayout then returns, so a host can tell that it holds
    // the current layout.
    EXPECT_EQ(arguments.value(0).toUInt(), now);
    EXPECT_EQ(arguments.value(1).toInt(), 0) << "the root's entries changed";
    EXPECT_TRUE(host->Labels().contains("Games"));
}

TEST_F(StatusNotifier, AWatcherThatComesBackGetsTheItemAgain) {
    Start();
    EXPECT_TRUE(item->IsRegistered());
    watcher.reset(); // the panel stops (or crashes)
    // The loss must be noticed before a new watcher starts; this makes sure of the false between
    // the two trues in hostChanges.
    ASSERT_TRUE(test::PumpUntil([&] { return !item->IsRegistered(); }));
    watcher = std::make_unique<FakeStatusNotifierWatcher>(bus.Address());
    ASSERT_TRUE(watcher->Registered());
    ASSERT_TRUE(watcher->WaitForItems(1));
    // The item keeps its bus name across the change of watcher and is listed once.
    EXPECT_EQ(watcher->Items(), QStringList{item->ServiceName()});
    EXPECT_TRUE(item->IsRegistered());
    EXPECT_EQ(hostChanges, (std::vector<bool>{true, false, true}));
}

// Not on the fixture, whose constructor already starts a watcher: here the item must first be
// refused without one, then created once one is there.
TEST(StatusNotifierStart, NoItemWithoutAWatcherOnTheSessionBus) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.Address().empty());
    bus.UseAsSessionBus(); // before the first use of the session bus in this process
    EXPECT_FALSE(StatusNotifierWatcherPresent());
    EXPECT_EQ(StartStatusNotifierItem("kivo-hub", "kivo-hub", "KIVO HUB", {}), nullptr);
    FakeStatusNotifierWatcher watcher(bus.Address());
    ASSERT_TRUE(watcher.Registered());
    EXPECT_TRUE(StatusNotifierWatcherPresent());
    const auto item = StartStatusNotifierItem("kivo-hub", "kivo-hub", "KIVO HUB", {});
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(watcher.WaitForItems(1));
}

} // namespace
} // namespace kivo
