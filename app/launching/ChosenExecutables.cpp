/*
 * Stores one path per tool ID in the user defaults and later compares it with the tool's current
 * path.
 */
#include "app/launching/ChosenExecutables.h"

#include "app/workspace/persistence/PersistenceKeys.h"

namespace tandril {
namespace {

QString keyFor(const Uuid& tool)
{
    return QStringLiteral("TandrilChosenToolExecutables/") + QString::fromStdString(tool.toString());
}

} // namespace

void ChosenExecutables::remember(const Uuid& tool, const std::string& path)
{
    UserDefaults::write([key = keyFor(tool), value = QString::fromStdString(path)](QSettings& settings) {
        settings.setValue(key, value);
    });
}

bool ChosenExecutables::isChosen(const WorkspaceTool& tool)
{
    if (tool.launchStyle != WorkspaceTool::LaunchStyle::executable || tool.executablePath.empty()) return false;
    auto settings = UserDefaults::open();
    const QVariant picked = settings->value(keyFor(tool.id));
    // An exact string comparison: once the tool's path differs from the stored one, the tool no
    // longer counts as chosen, though the entry remains.
    return picked.isValid() && picked.toString().toStdString() == tool.executablePath;
}

} // namespace tandril
