/*
 * Checks typed branch and folder names and derives names from a chosen reference by cutting text
 * at "/". Branch checks skip empty components and compare bytes, while folder checks keep empty
 * components in order to refuse them and decode UTF-8 to find invisible characters. The parts are
 * views, so the text they were cut from must outlive them.
 */
#include "app/workspace/worktrees/WorktreeNameRules.h"

#include "core/UnicodeText.h"

#include <QChar>

#include <vector>

namespace tandril::WorktreeNameRules {

namespace {

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// With `keepEmpty`, "a//b/" gives "a", "", "b", "" and an empty text gives one empty part; without
// it they give "a", "b" and no parts.
std::vector<std::string_view> components(std::string_view text, bool keepEmpty)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = text.find('/', start);
        const auto part = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (keepEmpty || !part.empty()) parts.push_back(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Cc and Cf: controls and invisible format characters such as the zero-width space.
bool holdsControlOrFormat(std::string_view text)
{
    for (std::size_t offset = 0; offset < text.size();) {
        const auto step = nextUtf8Step(text, offset);
        offset += step.length;
        // Bytes that yield no scalar are stepped over and do not count as a control character.
        if (!step.scalar) continue;
        const auto category = QChar::category(static_cast<char32_t>(*step.scalar));
        if (category == QChar::Other_Control || category == QChar::Other_Format) return true;
    }
    return false;
}

} // namespace

bool isValidBranchName(std::string_view name)
{
    if (name.starts_with('-') || name.starts_with('/') || endsWith(name, "/") || endsWith(name, ".")) return false;
    if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos ||
        name.find("//") != std::string_view::npos || name == "@") {
        return false;
    }
    // Holds for every component, so "a.lock/b" and "a/.b" are refused as well as "b.lock".
    for (const auto component : components(name, false)) {
        if (component.starts_with('.') || endsWith(component, ".lock")) return false;
    }
    for (const char byte : name) {
        // Where char is signed, the bytes of "é" would be negative and fall below 0x20; the cast
        // lets them pass.
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x20 || value == 0x7F) return false;
        switch (byte) {
        case ' ': case '~': case '^': case ':': case '?': case '*': case '[': case '\\':
            return false;
        default:
            break;
        }
    }
    return true;
}

bool isValidFolderName(std::string_view name)
{
    if (name.starts_with('/')) return false;
    for (const auto component : components(name, true)) {
        // An empty name arrives as one empty component and is refused here, as are "a/" and
        // "a//b".
        if (component.empty() || component == "." || component == ".." || holdsControlOrFormat(component)) {
            return false;
        }
    }
    return true;
}

std::string localBranchName(std::string_view remoteName)
{
    // The remote's name ends at the first "/" after a non-empty run; leading "/" are skipped.
    std::size_t start = 0;
    while (start < remoteName.size() && remoteName[start] == '/') ++start;
    const auto slash = remoteName.find('/', start);
    // "/origin/x" gives "x", while "origin" and "origin/" have nothing after a separator and come
    // back whole.
    if (start < remoteName.size() && slash != std::string_view::npos && slash + 1 < remoteName.size()) {
        return std::string(remoteName.substr(slash + 1));
    }
    return std::string(remoteName);
}

std::string suggestedFolderName(const WorktreeReference& reference)
{
    const std::string base =
        reference.kind == WorktreeReferenceKind::remote ? localBranchName(reference.name) : reference.name;
    // `parts` points into `base`, so the result is copied out. A remote "origin/feature/x" becomes
    // "feature/x" and then "x"; a base of only slashes has no parts and is returned unchanged.
    const auto parts = components(base, false);
    return parts.empty() ? base : std::string(parts.back());
}

} // namespace tandril::WorktreeNameRules
