/*
 * Turns the path of a workspace state file into the names under which its preferences, selection
 * and worktree organization are stored, and hands out the shared value for each. A path becomes a
 * name, the name goes into a key with a default value, and SharedValue::forKey returns the value
 * registered for that key or starts loading a new one. Overloads without a path ask the default
 * store for one. Selection also depends on organization, whose repository can fill an empty
 * selection once loaded.
 */
#include "app/workspace/persistence/SharedWorkspaceKeys.h"

#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "core/Dependencies.h"
#include "core/PathForm.h"
#include "core/store/WorkspaceState.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <filesystem>

namespace tandril {
namespace {

// Only the last extension is dropped: "My.State.json" gives "My.State". The stored names are built
// from this result, so changing it leaves existing settings behind under their old names.
std::string baseName(const std::string& stateFileURL)
{
    return std::filesystem::path(lastPathComponent(stateFileURL)).stem().string();
}

} // namespace

QString workspacePreferencesDefaultsKey(const std::string& stateFileURL)
{
    // Whole user-perceived characters whose first scalar is alphabetic, so an accented letter
    // written with a combining mark keeps its mark.
    QString base = QString::fromStdString(baseName(stateFileURL));
    QString letters;
    // `start` trails `end` by one boundary, so each pass sees one grapheme until toNextBoundary()
    // returns -1. "Plan-2" keeps "Plan"; a name without letters leaves just the prefix.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, base);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; start = end, end = graphemes.toNextBoundary()) {
        QStringView character = QStringView(base).mid(start, end - start);
        // UCS-4 joins surrogate pairs, so a letter outside the basic plane is tested as one code
        // point. The 0 stands in for an empty view, where front() would be undefined, and is not
        // alphabetic.
        char32_t first = character.isEmpty() ? 0 : static_cast<char32_t>(character.toUcs4().front());
        if (u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_ALPHABETIC)) letters.append(character);
    }
    return QStringLiteral("TandrilWorkspacePreferences") + letters;
}

QString workspaceSelectionDefaultsKey(const std::string& stateFileURL)
{
    std::string base = baseName(stateFileURL);
    // These three names stay readable; none of them starts with "Encoded", so no encoded name can
    // collide with them.
    if (base == "WorkspaceState" || base == "DebugBlankWorkspaceState" || base == "DebugSampleWorkspaceState") {
        return QStringLiteral("TandrilWorkspaceSelection") + QString::fromStdString(base);
    }
    static const char* digits = "0123456789abcdef";
    std::string suffix = "Encoded";
    // Two hex digits per byte keep different names apart: "Ab" is 0x41 0x62 and ends up as
    // "Encoded4162". The byte must be unsigned, or a non-ASCII one could give a negative index.
    for (unsigned char byte : base) {
        suffix.push_back(digits[byte >> 4]);
        suffix.push_back(digits[byte & 0x0F]);
    }
    return QStringLiteral("TandrilWorkspaceSelection") + QString::fromStdString(suffix);
}

std::string worktreeOrganizationFileURL(const std::string& stateFileURL)
{
    return appendingPath(deletingLastPathComponent(stateFileURL), baseName(stateFileURL) + "-Organization.json");
}

std::shared_ptr<UserDefaultsJsonKey<WorkspacePreferences>> sharedWorkspacePreferencesKey(const std::string& stateFileURL)
{
    return std::make_shared<UserDefaultsJsonKey<WorkspacePreferences>>(
        workspacePreferencesDefaultsKey(stateFileURL), WorkspacePreferences{}, &decodeWorkspacePreferencesFieldwise);
}

std::shared_ptr<JsonFileKey<WorktreeOrganization>> sharedWorktreeOrganizationKey(const std::string& stateFileURL)
{
    return std::make_shared<JsonFileKey<WorktreeOrganization>>(
        QString::fromStdString(worktreeOrganizationFileURL(stateFileURL)), WorktreeOrganization{});
}

std::shared_ptr<UserDefaultsJsonKey<WorkspaceSelection>> sharedWorkspaceSelectionKey(
    const std::string& stateFileURL, std::optional<Uuid> defaultRepositoryID)
{
    return std::make_shared<UserDefaultsJsonKey<WorkspaceSelection>>(
        workspaceSelectionDefaultsKey(stateFileURL), WorkspaceSelection{std::move(defaultRepositoryID), std::nullopt},
        &decodeWorkspaceSelectionFieldwise);
}

std::shared_ptr<WorkspaceStateStore> defaultWorkspaceStateStore()
{
    return Dependencies::get<WorkspaceStateStoreFactory>().makeStore(WorkspaceState::defaultFileURL());
}

std::shared_ptr<SharedValue> sharedWorkspaceState(std::shared_ptr<WorkspaceStateStore> store)
{
    return SharedValue::forKey(std::make_shared<WorkspaceStateKey>(std::move(store)));
}

std::shared_ptr<SharedValue> sharedWorkspaceState()
{
    return sharedWorkspaceState(defaultWorkspaceStateStore());
}

std::shared_ptr<SharedValue> sharedWorkspacePreferences(const std::string& stateFileURL)
{
    return SharedValue::forKey(sharedWorkspacePreferencesKey(stateFileURL));
}

std::shared_ptr<SharedValue> sharedWorkspacePreferences()
{
    return sharedWorkspacePreferences(defaultWorkspaceStateStore()->legacyFileURL());
}

std::shared_ptr<SharedValue> sharedWorktreeOrganization(const std::string& stateFileURL)
{
    return SharedValue::forKey(sharedWorktreeOrganizationKey(stateFileURL));
}

std::shared_ptr<SharedValue> sharedWorktreeOrganization()
{
    return sharedWorktreeOrganization(defaultWorkspaceStateStore()->legacyFileURL());
}

std::shared_ptr<SharedValue> sharedWorkspaceSelection(const std::string& stateFileURL,
                                                      std::optional<Uuid> defaultRepositoryID)
{
    // The default repository counts only when this call creates the value; if one is already
    // registered for the key, forKey returns that and drops the new key.
    return SharedValue::forKey(sharedWorkspaceSelectionKey(stateFileURL, std::move(defaultRepositoryID)));
}

std::shared_ptr<SharedValue> sharedWorkspaceSelection(const std::string& stateFileURL,
                                                      const std::shared_ptr<SharedValue>& organization)
{
    auto selection =
        sharedWorkspaceSelection(stateFileURL, organization->get<WorktreeOrganization>().selectedRepositoryID);
    if (!organization->isLoading()) return selection;
    // The organization file is read off the main thread: once it has loaded, its repository
    // becomes the selection, unless a selection is stored or was made meanwhile.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        organization.get(), &SharedValue::errorsChanged, selection.get(),
        [connection, weakOrganization = std::weak_ptr<SharedValue>(organization),
         weakSelection = std::weak_ptr<SharedValue>(selection), defaultsKey = workspaceSelectionDefaultsKey(stateFileURL)] {
            // Held weakly, so that the connection keeps neither value alive.
            const auto organization = weakOrganization.lock();
            const auto selection = weakSelection.lock();
            // errorsChanged is also emitted for saves and outside errors, so the connection stays
            // until the load has really ended.
            if (organization && organization->isLoading()) return;
            // Runs once: a later reload of the organization must not move the selection.
            QObject::disconnect(*connection);
            if (!organization || !selection) return;
            const auto repositoryID = organization->get<WorktreeOrganization>().selectedRepositoryID;
            // An empty selection in memory may also be a stored empty one, or one not loaded yet;
            // looking up the stored key tells these from no selection at all.
            if (!repositoryID || selection->get<WorkspaceSelection>() != WorkspaceSelection{} ||
                UserDefaults::open()->contains(defaultsKey)) {
                return;
            }
            selection->set(WorkspaceSelection{repositoryID, std::nullopt});
        });
    return selection;
}

std::shared_ptr<SharedValue> sharedWorkspaceSelection()
{
    std::string stateFileURL = defaultWorkspaceStateStore()->legacyFileURL();
    // The registry keeps the organization alive after this temporary pointer goes, so its load can
    // still reach the selection.
    return sharedWorkspaceSelection(stateFileURL, sharedWorktreeOrganization(stateFileURL));
}

} // namespace tandril
