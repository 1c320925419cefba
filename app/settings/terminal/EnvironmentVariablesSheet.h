#pragma once

// The effective environment under the terminal settings, as a sheet: every variable a process
// started by the application receives, sorted by name as file browsers sort, one line each.

// Qt first: moc cannot read <compare> when it comes before Qt's own headers.
#include <QDialog>

#include "app/concurrency/Task.h"
#include "core/TerminalSettings.h"
#include "platform/Subprocess.h"


#include <functional>
#include <string>
#include <vector>

class QStackedWidget;
class QTableWidget;

namespace tandril {

struct EnvironmentVariableEntry {
    std::string key;
    std::string value;

    friend bool operator==(const EnvironmentVariableEntry&, const EnvironmentVariableEntry&) = default;
};

class EnvironmentVariablesSheet : public QDialog {
    Q_OBJECT
public:
    using EnvironmentSource = std::function<ProcessEnvironment(const TerminalSettings&)>;

    // Starts loading at once; the progress indicator shows until the environment arrives.
    EnvironmentVariablesSheet(TerminalSettings settings, EnvironmentSource source, QWidget* parent = nullptr);
    ~EnvironmentVariablesSheet() override;

    // Loads again when the settings give another environment.
    void setTerminalSettings(TerminalSettings settings);

    bool isLoading() const { return loading_; }
    const std::vector<EnvironmentVariableEntry>& entries() const { return entries_; }

    static std::vector<EnvironmentVariableEntry> sortedEntries(const ProcessEnvironment& environment);

signals:
    void loaded();

private:
    void load();

    TerminalSettings settings_;
    EnvironmentSource source_;
    Task task_ = Task::finished();
    bool loading_ = true;
    std::vector<EnvironmentVariableEntry> entries_;
    QStackedWidget* content_ = nullptr;
    QTableWidget* table_ = nullptr;
};

} // namespace tandril
