/*
 * Finds installed applications by their .desktop files, reading the disk anew on each call.
 * applicationFolders gives the folders in order of precedence, and readDesktopEntry turns one file
 * into a DesktopApplication or rejects it. An id is the file's path below its applications folder
 * with "/" written as "-". The searches by query and by id both let the first file of an id hide
 * those in later folders, so the folder order must be kept.
 */
#include "services/tools/DesktopApplicationSearch.h"

#include "core/PathForm.h"
#include "services/tools/CaseFolding.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace tandril {
namespace {

namespace fs = std::filesystem;

std::string variable(const std::map<std::string, std::string>& environment, const std::string& name)
{
    auto it = environment.find(name);
    // An unset variable and an empty one look the same to callers.
    return it == environment.end() ? std::string() : it->second;
}

std::string trimmed(std::string_view text)
{
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

// Undoes the escapes of a desktop-entry string value (\s, \n, \t, \r, \\).
std::string unescapedValue(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 >= value.size()) {
            out.push_back(value[i]);
            continue;
        }
        char next = value[++i];
        switch (next) {
        case 's': out.push_back(' '); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        // Covers the doubled backslash, which gives one, and any other escape, which loses its
        // backslash: "\;" becomes ";".
        default: out.push_back(next); break;
        }
    }
    return out;
}

// The entries of a folder tree in name order, hidden ones skipped, as (path, id) pairs.
void collectDesktopFiles(const fs::path& folder, const std::string& idPrefix,
                         std::vector<std::pair<std::string, std::string>>& out)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A folder that is missing or cannot be opened adds nothing; data folders without applications
    // are normal.
    if (error) return;
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        entries.push_back(*it);
    }
    // Directory iteration has no fixed order; sorting makes the first match the same on every run.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        if (name.starts_with('.')) continue;
        std::error_code statError;
        if (entry.is_directory(statError)) {
            // The folder name joins the prefix, so tools/edit.desktop gets the id
            // "tools-edit.desktop".
            collectDesktopFiles(entry.path(), idPrefix + name + "-", out);
        } else if (entry.path().extension() == ".desktop" && entry.is_regular_file(statError)) {
            out.emplace_back(entry.path().string(), idPrefix + name);
        }
    }
}

bool contains(const std::string& haystack, const std::string& loweredQuery)
{
    // The query must already be lower case, which spares lowering it for each field. An empty
    // field never matches, not even an empty query, which find would report at position 0.
    return !haystack.empty() && lowercasedText(haystack).find(loweredQuery) != std::string::npos;
}

} // namespace

std::vector<std::string> applicationFolders(const std::map<std::string, std::string>& environment)
{
    std::vector<std::string> folders;
    std::string home = variable(environment, "HOME");
    if (home.empty()) home = homeDirectory();

    std::string dataHome = variable(environment, "XDG_DATA_HOME");
    // A relative value is replaced as well as an empty one.
    if (!dataHome.starts_with('/')) dataHome = appendingPath(home, ".local/share");
    // The user's own folder comes first, so an entry there takes precedence over a system entry of
    // the same id.
    folders.push_back(appendingPath(pathForm(dataHome), "applications"));

    std::string dataDirs = variable(environment, "XDG_DATA_DIRS");
    if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // The "<=" admits an empty last piece, and stepping past the end stops the loop. For "/a:/b",
    // of size 5, start goes 0, 3, 6.
    while (start <= dataDirs.size()) {
        auto end = dataDirs.find(':', start);
        if (end == std::string::npos) end = dataDirs.size();
        std::string dir = dataDirs.substr(start, end - start);
        if (dir.starts_with('/')) {
            std::string folder = appendingPath(pathForm(dir), "applications");
            // A folder named twice keeps its first, stronger place and is not scanned again.
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
        }
        start = end + 1;
    }
    return folders;
}

std::string desktopExecFirstWord(std::string_view exec)
{
    std::size_t i = exec.find_first_not_of(" \t");
    if (i == std::string_view::npos) return {};
    std::string word;
    // A quoted program may contain spaces: "/opt/My App/run" in quotes followed by %U gives
    // /opt/My App/run. Without a closing quote the rest of the text is taken.
    if (exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            // Steps over the backslash so that the next character is taken literally; an escaped
            // quote does not end the word.
            if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
            word.push_back(exec[i]);
        }
        return word;
    }
    while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') word.push_back(exec[i++]);
    return word;
}

std::optional<DesktopApplication> readDesktopEntry(const std::string& path, const std::string& identifier)
{
    std::ifstream file(path);
    if (!file) return std::nullopt;
    bool inMainGroup = false;
    std::map<std::string, std::string> keys;
    std::string line;
    while (std::getline(file, line)) {
        std::string text = trimmed(line);
        if (text.empty() || text.starts_with('#')) continue;
        if (text.starts_with('[')) {
            // The next group header ends the reading, so the Name or Exec of an action group
            // cannot mix with the application's own.
            if (inMainGroup) break;
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        auto equals = text.find('=');
        // A line without "=" is skipped. The split is at the first one, so a value may itself
        // contain "=".
        if (equals == std::string::npos) continue;
        std::string key = trimmed(std::string_view(text).substr(0, equals));
        // The first line of a key wins. Trimming comes before unescaping, so a space written as \s
        // at either end survives. A translated key such as Name[de] is stored under that full key
        // and does not affect Name.
        if (!keys.contains(key)) keys.emplace(key, unescapedValue(trimmed(std::string_view(text).substr(equals + 1))));
    }
    auto value = [&](const char* key) {
        auto it = keys.find(key);
        return it == keys.end() ? std::string() : it->second;
    };
    // Links, folders and entries marked hidden are not applications to offer.
    if (value("Type") != "Application" || value("Hidden") == "true") return std::nullopt;
    DesktopApplication application;
    application.path = path;
    application.identifier = identifier;
    application.name = value("Name");
    application.genericName = value("GenericName");
    application.executable = value("TryExec");
    // Without TryExec the program comes from the command line: "edit --new %F" gives "edit". The
    // full line is kept in exec.
    if (application.executable.empty()) application.executable = desktopExecFirstWord(value("Exec"));
    application.exec = value("Exec");
    application.icon = value("Icon");
    application.terminal = value("Terminal") == "true";
    const std::string categories = value("Categories");
    for (std::size_t start = 0; start < categories.size();) {
        // min turns "not found" into the end of the text. Empty pieces are dropped, so
        // "Audio;;Video;" gives Audio and Video.
        std::size_t end = std::min(categories.find(';', start), categories.size());
        if (end > start) application.categories.push_back(categories.substr(start, end - start));
        start = end + 1;
    }
    return application;
}

std::optional<DesktopApplication> findDesktopApplication(std::string_view query,
                                                         const std::map<std::string, std::string>& environment)
{
    const std::string loweredQuery = lowercasedText(query);
    std::set<std::string> seenIdentifiers;
    for (const auto& folder : applicationFolders(environment)) {
        std::vector<std::pair<std::string, std::string>> files;
        collectDesktopFiles(folder, "", files);
        for (const auto& [path, identifier] : files) {
            // The id is noted before the file is read, so an entry that is hidden or unreadable
            // still blocks the same id in later folders.
            if (!seenIdentifiers.insert(identifier).second) continue;
            auto application = readDesktopEntry(path, identifier);
            if (!application) continue;
            std::string stem = fs::path(path).stem().string();
            // The executable counts by its file name, like a bundle's executable: "/usr/bin"
            // in an Exec path must not match every query "bin".
            if (contains(stem, loweredQuery) || contains(application->identifier, loweredQuery) ||
                contains(application->name, loweredQuery) || contains(application->genericName, loweredQuery) ||
                contains(lastPathComponent(application->executable), loweredQuery)) {
                // The first match is returned, not the closest: folder order decides first, then
                // name order within the folder.
                return application;
            }
        }
    }
    return std::nullopt;
}

namespace {

// The entry for `identifier` below one folder: the id as a file name, or its leading
// "-"-separated words as subfolders.
std::optional<std::string> desktopFileInFolder(const fs::path& folder, std::string_view identifier)
{
    std::error_code error;
    fs::path direct = folder / std::string(identifier);
    // The plain file name is tried before any subfolder.
    if (fs::is_regular_file(direct, error)) return direct.string();
    // A dash may belong to a name or stand for a folder, so each is tried in turn. For
    // "a-b-c.desktop" that is "b-c.desktop" in folder a, then "c.desktop" in folder a-b; the
    // recursion splits the rest further.
    for (std::size_t dash = identifier.find('-'); dash != std::string_view::npos;
         dash = identifier.find('-', dash + 1)) {
        fs::path subfolder = folder / std::string(identifier.substr(0, dash));
        if (!fs::is_directory(subfolder, error)) continue;
        // A subfolder without the entry does not end the search; the next dash is tried.
        if (auto found = desktopFileInFolder(subfolder, identifier.substr(dash + 1))) return found;
    }
    return std::nullopt;
}

} // namespace

std::optional<DesktopApplication> desktopApplicationWithIdentifier(std::string_view identifier,
                                                                   const std::map<std::string, std::string>& environment)
{
    // Ids write subfolders with "-", so one containing a slash is a path and not an id.
    if (identifier.empty() || identifier.find('/') != std::string_view::npos || !identifier.ends_with(".desktop")) {
        return std::nullopt;
    }
    for (const auto& folder : applicationFolders(environment)) {
        auto path = desktopFileInFolder(folder, identifier);
        if (!path) continue;
        // The first entry of an id shadows later ones, even when it hides the application.
        return readDesktopEntry(*path, std::string(identifier));
    }
    return std::nullopt;
}

std::optional<std::string> desktopApplicationIdentifier(const std::string& path,
                                                        const std::map<std::string, std::string>& environment)
{
    if (!path.ends_with(".desktop")) return std::nullopt;
    for (const auto& folder : applicationFolders(environment)) {
        // The slash keeps a sibling such as "applications-old" from matching. The comparison is
        // plain text, so the path must be spelled as applicationFolders spells it.
        std::string prefix = folder + "/";
        if (!path.starts_with(prefix)) continue;
        std::string relative = path.substr(prefix.size());
        // Builds the id the way collectDesktopFiles does: tools/edit.desktop becomes
        // "tools-edit.desktop".
        std::replace(relative.begin(), relative.end(), '/', '-');
        // The entry is read only to test that it is an application and not hidden; its contents
        // are dropped.
        if (readDesktopEntry(path, relative)) return relative;
        // The first folder that contains the path settles the answer, and later ones are not
        // tried.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tandril
