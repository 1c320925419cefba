/*
 * Loads the built plug-in library into a host object and checks what it does to the tile, the log
 * and the launcher's desktop entry. A test stores a preference first and then loads the host,
 * since the plug-in reads the store at load; later changes reach it as direct calls of its slot.
 * Settings path, environment and desktop file name belong to the whole process, so the fixtures
 * point them at temporary data. Desktop entries are compared byte for byte, because the plug-in
 * may change only files that carry its own marks.
 */
#include "app/dock/DockIconPreference.h"
#include "app/platform/DockTilePluginHost.h"
#include "docktile/TandrilDockTilePlugin.h"
#include "support/FifoWatchdog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QGuiApplication>
#include <QMetaObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <mutex>

#include <sys/stat.h>

namespace tandril {
namespace {

// The plug-in reads the application's settings store; for this program that store lives in a
// temporary folder (kept to the end, so no later test writes to the real home folder either).
struct DockTilePluginTest : ::testing::Test {
    // gtest calls this for the derived fixture's suite too; the static folder keeps one path for
    // both. It has to run before the first QSettings object is made, as setPath does not move
    // existing ones.
    static void SetUpTestSuite()
    {
        static QTemporaryDir folder;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    }
    void TearDown() override { store(QVariant()); }
    // An invalid QVariant stands for no stored choice and removes the key; an unknown spelling is
    // stored as it is.
    void store(const QVariant& value)
    {
        QSettings settings(QStringLiteral("io.corvell"), QStringLiteral("Tandril"));
        if (value.isValid()) {
            settings.setValue(QStringLiteral("TandrilDockIconAppearance"), value);
        } else {
            settings.remove(QStringLiteral("TandrilDockIconAppearance"));
        }
        settings.sync();
    }
    // Calls the plug-in's slot by name, with the two argument types it has to declare, so no
    // session bus is needed. The direct connection runs it before this returns, and callers may
    // look at the tile at once.
    static void notify(QObject* plugin, const QVariantMap& userInfo)
    {
        QMetaObject::invokeMethod(plugin, "dockIconPreferenceDidChange", Qt::DirectConnection,
                                  Q_ARG(QString, QStringLiteral("io.corvell.mirrowbay")), Q_ARG(QVariantMap, userInfo));
    }
};

TEST_F(DockTilePluginTest, StoredTreeStumpFillsTheTile)
{
    store(QStringLiteral("treeStump"));
    DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
    ASSERT_TRUE(host.load()) << host.errorString().toStdString();
    EXPECT_FALSE(host.tile().content().isNull());
    EXPECT_EQ(host.tile().content().size(), QSize(128, 128));
    EXPECT_EQ(host.tile().displayCount(), 1);
    // The stump's trunk is drawn in the lower half.
    EXPECT_GT(host.tile().content().pixelColor(64, 100).alpha(), 0);
    host.unload();
}

TEST_F(DockTilePluginTest, OtherSpellingsShowTheStandardIcon)
{
    // The match is exact: a different capital, an unknown word and a removed key all give null
    // content, which is still displayed once.
    for (const QVariant& value : {QVariant(QStringLiteral("TreeStump")), QVariant(QStringLiteral("other")), QVariant()}) {
        store(value);
        DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
        ASSERT_TRUE(host.load());
        EXPECT_TRUE(host.tile().content().isNull());
        EXPECT_EQ(host.tile().displayCount(), 1);
    }
}

TEST_F(DockTilePluginTest, NotificationsApplyTheirAppearance)
{
    store(QVariant());
    DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
    ASSERT_TRUE(host.load());
    QObject* plugin = host.instance();
    ASSERT_NE(plugin, nullptr);
    notify(plugin, {{QStringLiteral("appearance"), QStringLiteral("treeStump")}});
    EXPECT_FALSE(host.tile().content().isNull());
    // The same appearance again is not skipped: the load, the first notification and this one make
    // 1 + 1 + 1 = 3 displays.
    notify(plugin, {{QStringLiteral("appearance"), QStringLiteral("treeStump")}});
    EXPECT_EQ(host.tile().displayCount(), 3);
    // No text under "appearance": the standard icon, whatever is stored.
    store(QStringLiteral("treeStump"));
    // The number 7 is a value but no text, and it does not fall back to the stored treeStump.
    notify(plugin, {{QStringLiteral("appearance"), 7}});
    EXPECT_TRUE(host.tile().content().isNull());

    // Without a tile nothing changes.
    host.removeTile();
    const int displays = host.tile().displayCount();
    notify(plugin, {{QStringLiteral("appearance"), QStringLiteral("treeStump")}});
    EXPECT_EQ(host.tile().displayCount(), displays);
    host.assignTile();
    EXPECT_FALSE(host.tile().content().isNull()); // the stored choice applies again
}

// The plug-in's log records while it lives (its category only).
class PluginRecords {
public:
    // Takes over the message handler of the whole process, so only one object may live at a time.
    // It is entered in current() before the handler is installed, so the first record already
    // finds it.
    PluginRecords()
    {
        std::lock_guard lock(mutex());
        current() = this;
        previous_ = qInstallMessageHandler(&PluginRecords::handle);
        // The plug-in's info records stay out of the terminal unless asked for, as here.
        QLoggingCategory::setFilterRules(QStringLiteral("io.corvell.mirrowbay.DockTilePlugin.info=true"));
    }
    // The old handler comes back first, then the pointer is cleared under the lock: a call of
    // handle() still running on another thread either finishes before that or finds null, and does
    // not write to a dead object.
    ~PluginRecords()
    {
        QLoggingCategory::setFilterRules({});
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex());
        current() = nullptr;
    }
    // The first record that starts with `message`; empty when none.
    QString find(const QString& message) const
    {
        std::lock_guard lock(mutex());
        for (const QString& line : lines_) {
            if (line.startsWith(message)) return line;
        }
        return {};
    }

private:
    // Static because Qt takes a plain function pointer, which is why the object is reached through
    // current(). Messages of other categories are dropped while it is installed, not passed on to
    // previous_.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        std::lock_guard lock(mutex());
        if (current() && qstrcmp(context.category, "io.corvell.mirrowbay.DockTilePlugin") == 0) {
            // The prefix is 7 characters long; without it a test finds a record by its message
            // alone: "error: Could not load" is kept as "Could not load".
            current()->lines_.push_back(text.startsWith(QStringLiteral("error: ")) ? text.mid(7) : text);
        }
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static PluginRecords*& current()
    {
        static PluginRecords* records = nullptr;
        return records;
    }

    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

// The application broadcasts a new choice where the plug-in listens: the agreed path, interface
// and member on the session bus.
TEST(DockIconSignal, TheApplicationAndThePlugInMeetOnTheAgreedPathAndInterface)
{
    // The literals fix the application's side and the comparisons below tie the plug-in's to it,
    // so a path or interface renamed on both sides at once still fails here.
    EXPECT_STREQ(DockIconPreference::signalPath, "/io/corvell/mirrowbay");
    EXPECT_STREQ(DockIconPreference::signalInterface, "io.corvell.mirrowbay.DockTile");
    EXPECT_STREQ(TandrilDockTilePlugin::signalPath, DockIconPreference::signalPath);
    EXPECT_STREQ(TandrilDockTilePlugin::signalInterface, DockIconPreference::signalInterface);
    EXPECT_STREQ(TandrilDockTilePlugin::signalName, DockIconPreference::signalName);
}

TEST_F(DockTilePluginTest, RecordsNameTheLoadedPluginFileAndItsHost)
{
    store(QStringLiteral("treeStump"));
    const QString plugin = QFileInfo(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH)).canonicalFilePath();
    // Made before the host, so it catches what the load logs, and destroyed after it.
    PluginRecords records;
    DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
    ASSERT_TRUE(host.load());
    const QString assigned = records.find(QStringLiteral("Dock assigned a tile to the plug-in"));
    EXPECT_TRUE(assigned.contains(QStringLiteral(" appearance=treeStump hasDockTile=true processName=")));
    // A host that is no desktop application has no identifier, and an absent value no field.
    EXPECT_TRUE(assigned.contains(QStringLiteral(" processName=TandrilTests principalClassBundlePath=") + plugin))
        << assigned.toStdString();
    EXPECT_FALSE(assigned.contains(QStringLiteral("(none)"))) << assigned.toStdString();
    EXPECT_FALSE(assigned.contains(QStringLiteral("pluginBundlePath")));
    const QString custom = records.find(QStringLiteral("Displayed the custom Dock icon"));
    EXPECT_TRUE(custom.endsWith(QStringLiteral(" principalClassBundlePath=") + plugin + QStringLiteral(" pluginBundlePath=") +
                                plugin))
        << custom.toStdString();
    host.unload();
}

// The plug-in reads its image from the resources of the layout it was loaded from, anew at
// every change: without the file it reports it and leaves the tile as it was.
TEST_F(DockTilePluginTest, ReadsItsImageFromItsLayoutAndReportsItMissing)
{
    // A second installed layout, with the library but at first without the image; share lies
    // beside lib under the prefix.
    QTemporaryDir prefix;
    const QString plugins = prefix.filePath(QStringLiteral("lib/tandril/plugins"));
    const QString copy = QDir(plugins).filePath(QStringLiteral("TandrilDockTile.so"));
    ASSERT_TRUE(QDir().mkpath(plugins));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH), copy));
    store(QStringLiteral("treeStump"));

    PluginRecords records;
    DockTilePluginHost host(copy);
    // A missing image does not fail the load: the plug-in logs the path it was loaded from and
    // displays nothing, hence a count of 0 where the other loads give 1.
    ASSERT_TRUE(host.load()) << host.errorString().toStdString();
    const QString missing = records.find(QStringLiteral("Could not load the custom Dock icon image"));
    EXPECT_TRUE(missing.endsWith(QStringLiteral(" pluginBundlePath=") + QFileInfo(copy).canonicalFilePath()))
        << missing.toStdString();
    EXPECT_TRUE(host.tile().content().isNull());
    EXPECT_EQ(host.tile().displayCount(), 0);

    const QString resources = prefix.filePath(QStringLiteral("share/tandril"));
    ASSERT_TRUE(QDir().mkpath(resources));
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QDir(resources).filePath(QStringLiteral("TandrilDockTile.png"))));
    notify(host.instance(), {{QStringLiteral("appearance"), QStringLiteral("treeStump")}});
    ASSERT_FALSE(host.tile().content().isNull());
    // The file is 64 pixels wide, with columns 0 to 63, so column 64 exists only because the tile
    // shows it scaled up; one flat colour survives the scaling.
    EXPECT_EQ(host.tile().content().pixelColor(64, 64), QColor(Qt::red));
    host.unload();
}

// The launcher's icon follows the appearance through an override of the host's desktop entry
// in the user's data folder, which outlives the host.
struct LauncherIconTest : DockTilePluginTest {
    QTemporaryDir userData;
    QTemporaryDir systemData;
    // Read while the fixture is built, before SetUp changes the variables; a null array means that
    // the variable was not set.
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    QByteArray savedDataDirs = qgetenv("XDG_DATA_DIRS");
    QString savedDesktopFileName = QGuiApplication::desktopFileName();

    QString userEntry() const { return userData.filePath(QStringLiteral("applications/tandril.desktop")); }
    QString systemEntry() const { return systemData.filePath(QStringLiteral("applications/tandril.desktop")); }
    static QString image()
    {
        // Three levels up from the plug-in's folder (plugins, tandril, lib) is the prefix, which
        // holds share. The path keeps its ".." parts, so tests compare it as QFileInfo and not as
        // text.
        return QFileInfo(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH)).dir().filePath(
            QStringLiteral("../../../share/tandril/TandrilDockTile.png"));
    }

    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", userData.path().toLocal8Bit());
        qputenv("XDG_DATA_DIRS", systemData.path().toLocal8Bit());
        QGuiApplication::setDesktopFileName(QStringLiteral("tandril"));
    }
    void TearDown() override
    {
        QGuiApplication::setDesktopFileName(savedDesktopFileName);
        restore("XDG_DATA_HOME", savedDataHome);
        restore("XDG_DATA_DIRS", savedDataDirs);
        DockTilePluginTest::TearDown();
    }
    static void restore(const char* name, const QByteArray& value)
    {
        // Unset and empty differ: an empty value is put back as empty, and only a missing one is
        // unset.
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    static void write(const QString& path, const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Gives the bytes undecoded. A missing file reads as empty too, so tests that expect no file
    // ask exists() instead.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Takes the first line that starts with exactly "Icon=", 5 characters: "Icon=tandril" gives
    // "tandril", while "Icon = other" with its blanks is passed over.
    static QString iconOf(const QString& path)
    {
        for (const QByteArray& line : read(path).split('\n')) {
            if (line.startsWith("Icon=")) return QString::fromUtf8(line.mid(5));
        }
        return {};
    }
    void appear(DockTilePluginHost& host, const char* appearance)
    {
        notify(host.instance(), {{QStringLiteral("appearance"), QString::fromLatin1(appearance)}});
    }
};

// The second group has an Icon line of its own, which shows whether a change stays within the
// first group.
const QByteArray installedEntry = "[Desktop Entry]\nType=Application\nName=Tandril\nExec=tandril\nIcon=tandril\n\n"
                                  "[Desktop Action window]\nName=New Window\nExec=tandril\nIcon = other\n";

TEST_F(LauncherIconTest, ACopyOfTheSystemEntryShowsTheTreeStumpUntilTheStandardIconReturns)
{
    write(systemEntry(), installedEntry);
    store(QStringLiteral("treeStump"));
    DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
    ASSERT_TRUE(host.load());
    ASSERT_TRUE(QFileInfo::exists(userEntry()));
    EXPECT_EQ(QFileInfo(iconOf(userEntry())), QFileInfo(image()));
    const QByteArray copy = read(userEntry());
    EXPECT_TRUE(copy.contains("Exec=tandril\nIcon=")) << copy.toStdString();
    // The two added keys go to the end of the first group, ahead of its blank line: one marks the
    // file as the plug-in's copy, which may be deleted later, the other keeps the icon name that
    // was replaced.
    EXPECT_TRUE(copy.contains("\nX-Tandril-IconOverrideCopy=true\nX-Tandril-StandardIcon=tandril\n\n[Desktop Action window]"))
        << copy.toStdString();
    EXPECT_TRUE(copy.endsWith("Icon = other\n")) << "other groups stay as they are";
    EXPECT_EQ(read(systemEntry()), installedEntry);

    // It stays when the host goes: the launcher keeps the tree stump.
    host.unload();
    EXPECT_EQ(read(userEntry()), copy);

    // The store still says treeStump, so it is the notification, not the load, that takes the copy
    // away.
    ASSERT_TRUE(host.load());
    appear(host, "standard");
    EXPECT_FALSE(QFileInfo::exists(userEntry()));
    EXPECT_EQ(read(systemEntry()), installedEntry);
    // Only exactly "treeStump" puts it back.
    appear(host, "TreeStump");
    EXPECT_FALSE(QFileInfo::exists(userEntry()));
    appear(host, "treeStump");
    EXPECT_TRUE(QFileInfo::exists(userEntry()));
    host.unload();
}

// Installed into the user's own prefix, the entry is the one the install marked: its icon is
// changed in place and put back, leaving every byte as the install wrote it.
TEST_F(LauncherIconTest, AnEntryInstalledInTheUsersDataIsChangedInPlaceAndRestored)
{
    // Hard to rewrite unchanged: CRLF line ends, blanks around the equals sign, and the byte E9,
    // which is not valid UTF-8 here and would be lost by decoding and encoding the text.
    const QByteArray installed = "[Desktop Entry]\r\nType=Application\r\nName=Tandril\r\nComment=Caf\xe9\r\n"
                                 "Exec=tandril\r\nIcon = tandril\r\nX-Tandril-Installed=true\r\n\r\n"
                                 "[Desktop Action window]\r\nName=New Window\r\nIcon = other\r\n";
    write(userEntry(), installed);
    store(QStringLiteral("standard"));
    DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
    ASSERT_TRUE(host.load());
    EXPECT_EQ(read(userEntry()), installed);

    appear(host, "treeStump");
    const QByteArray changed = read(userEntry());
    const auto iconAt = changed.indexOf("\r\nIcon = /");
    ASSERT_GE(iconAt, 0) << changed.toStdString();
    // The slash is the last of the pattern's 10 characters, at iconAt + 9, and there the path
    // begins. The search for its end starts at iconAt + 2 to pass the CR that opens the match.
    // With iconAt = 100 and the next CR at 150, the path is 150 - 100 - 9 = 41 bytes long.
    const QByteArray icon = changed.mid(iconAt + 9, changed.indexOf('\r', iconAt + 2) - iconAt - 9);
    EXPECT_EQ(QFileInfo(QFile::decodeName(icon)), QFileInfo(image()));
    EXPECT_TRUE(changed.contains("\r\nX-Tandril-Installed=true\r\nX-Tandril-StandardIcon=tandril\r\n\r\n["))
        << changed.toStdString();
    EXPECT_TRUE(changed.contains("Comment=Caf\xe9\r\n"));
    // Without the copy mark the file is the install's own, so going back has to restore it, not
    // delete it.
    EXPECT_FALSE(changed.contains("X-Tandril-IconOverrideCopy"));
    appear(host, "treeStump"); // twice: the standard icon is still the one kept
    appear(host, "standard");
    EXPECT_EQ(read(userEntry()), installed);
    host.unload();
}

// An entry of the user's own (no mark of Tandril's) is never changed, however it is written,
// even when an installed entry could be copied over it.
TEST_F(LauncherIconTest, AUsersOwnEntryIsLeftByteForByte)
{
    write(systemEntry(), installedEntry);
    // Each row lacks both the install mark and the copy mark, and so belongs to the user. The
    // third looks like a changed entry: acting on its key alone would turn Icon=mine into
    // Icon=other. The last has no final line end, and none may be added.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"blanks around the equals sign", "[Desktop Entry]\nName=Mine\nExec=mine\nIcon = my-icon\n"},
        {"Latin-1 and CRLF", "[Desktop Entry]\r\nName=M\xe9ne\r\nExec=mine\r\nIcon=my-icon\r\n"},
        {"a standard icon key but no mark", "[Desktop Entry]\nName=Mine\nIcon=mine\nX-Tandril-StandardIcon=other\n"},
        {"no icon", "[Desktop Entry]\nName=Mine\nExec=mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(userEntry(), c.bytes);
        store(QStringLiteral("treeStump"));
        DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
        ASSERT_TRUE(host.load());
        EXPECT_EQ(read(userEntry()), c.bytes);
        appear(host, "standard");
        appear(host, "treeStump");
        EXPECT_EQ(read(userEntry()), c.bytes);
        appear(host, "standard");
        host.unload();
        EXPECT_EQ(read(userEntry()), c.bytes);
    }
}

// A link at the user's entry is the user's: it is never read, written or deleted through,
// wherever it points (here out of the applications folder).
TEST_F(LauncherIconTest, ALinkAtTheUsersEntryIsNeverFollowed)
{
    write(systemEntry(), installedEntry);
    const QString stray = userData.filePath(QStringLiteral("elsewhere/stray.desktop"));
    const QString dotfile = userData.filePath(QStringLiteral(".dotfile"));
    const QByteArray dotfileBytes = "[Desktop Entry]\nName=Dot\nIcon=dot\n";
    write(dotfile, dotfileBytes);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(stray).absolutePath())); // dangling, into a folder that exists
    // The first target does not exist and would be created by a write through the link; the second
    // exists and would be changed.
    for (const QString& target : {stray, dotfile}) {
        SCOPED_TRACE(target.toStdString());
        QFile::remove(userEntry());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(userEntry()).absolutePath()));
        ASSERT_TRUE(QFile::link(target, userEntry()));
        store(QStringLiteral("treeStump"));
        DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
        ASSERT_TRUE(host.load());
        appear(host, "standard");
        appear(host, "treeStump");
        host.unload();
        // Still a link to the same place, so it was not replaced by a regular file either.
        EXPECT_EQ(QFileInfo(userEntry()).symLinkTarget(), target);
        EXPECT_FALSE(QFileInfo::exists(stray));
        EXPECT_EQ(read(dotfile), dotfileBytes);
    }
}

// The plug-in looks at the user's entry on every start, also to take an override away: a FIFO
// there must not hold the start.
TEST_F(LauncherIconTest, AFifoAtTheUsersEntryHoldsNoStart)
{
    write(systemEntry(), installedEntry);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(userEntry()).absolutePath()));
    // Opening a FIFO for reading waits until something opens it for writing, so a plain open
    // during the load would block.
    ASSERT_EQ(::mkfifo(QFile::encodeName(userEntry()).constData(), 0600), 0);
    tandril::testing::FifoWatchdog watchdog(QFile::encodeName(userEntry()).toStdString());
    // Both choices concern the entry: standard has to take an override away, treeStump has to make
    // one.
    for (const char* stored : {"standard", "treeStump"}) {
        store(QString::fromLatin1(stored));
        DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
        ASSERT_TRUE(host.load());
        appear(host, "treeStump");
        appear(host, "standard");
        host.unload();
    }
    EXPECT_FALSE(watchdog.fired());
    struct stat left {};
    // lstat asks about the entry without opening it, whereas read() would itself wait on the FIFO.
    ASSERT_EQ(::lstat(QFile::encodeName(userEntry()).constData(), &left), 0);
    EXPECT_TRUE(S_ISFIFO(left.st_mode));
}

TEST_F(LauncherIconTest, NothingIsWrittenWithoutAnEntryAndAForeignFileIsLeftAlone)
{
    store(QStringLiteral("treeStump"));
    {
        DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
        ASSERT_TRUE(host.load());
        EXPECT_FALSE(host.tile().content().isNull());
        // With no entry to copy, the tile still changes and only the launcher stays as it is.
        EXPECT_FALSE(QFileInfo::exists(userEntry()));
    }
    write(systemEntry(), installedEntry);
    // There is no group header and no mark in it, so it counts as the user's file, and the system
    // entry is not copied over it.
    write(userEntry(), "not a desktop entry\n");
    DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
    ASSERT_TRUE(host.load());
    appear(host, "standard");
    EXPECT_EQ(read(userEntry()), "not a desktop entry\n");
    host.unload();
}

TEST(DockTilePluginHost, AMissingPluginFailsToLoad)
{
    // A failed load returns false and leaves a text in errorString(), which some tests above print
    // when their own load fails.
    DockTilePluginHost host(QStringLiteral("/nonexistent/libTandrilDockTile.so"));
    EXPECT_FALSE(host.load());
    EXPECT_FALSE(host.isLoaded());
    EXPECT_FALSE(host.errorString().isEmpty());
}

} // namespace
} // namespace tandril
