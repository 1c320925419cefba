#pragma once

// The sheet that lists the outcomes of launches and operations: one row per result with a
// success or failure symbol, the tool's name and the message; Done closes it. Open it with
// open() as a window-modal sheet.

// Qt first: moc cannot read <compare> when it comes before Qt's own headers.
#include <QDialog>

#include "core/ToolLaunchResult.h"


#include <vector>

class QVBoxLayout;

namespace tandril {

class LaunchResultsView : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;
    static constexpr int sheetHeight = 260;

    explicit LaunchResultsView(std::vector<ToolLaunchResult> results, QWidget* parent = nullptr);

    const std::vector<ToolLaunchResult>& results() const { return results_; }

private:
    QWidget* makeRow(const ToolLaunchResult& result);

    std::vector<ToolLaunchResult> results_;
};

} // namespace tandril
