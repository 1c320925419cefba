#pragma once

// The repository page's box for the ".brakelrc" file: branch prefix and setup commands, why the
// file cannot be used, or that there is none; and a link that opens the file. It shows the load
// it is handed and reads nothing itself.

#include <QGroupBox>

#include "core/BrakelConfiguration.h"
#include "core/Repository.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tandril {

class BrakelConfigurationSection : public QGroupBox {
    Q_OBJECT
public:
    BrakelConfigurationSection(Repository repository, BrakelConfigurationLoad configuration, QWidget* parent = nullptr);

    // The least room between a row's label and its value.
    static constexpr int valueSpacing = 8;

    void setConfiguration(const BrakelConfigurationLoad& configuration);
    // The repository's fields changed (a new location, say): the open link follows.
    void setRepository(const Repository& repository) { repository_ = repository; }
    // The invalid load's warning symbol, drawn beside its message; null in the other states.
    QLabel* warningSymbol() const { return warningSymbol_; }
    // The file the open link opens: the recorded path, else ".brakelrc" in the repository's folder.
    std::string configurationFilePath() const;
    // The texts of the rows above the reload hint, for tests: label and value per row.
    std::vector<std::pair<QString, QString>> rowTexts() const;
    QPushButton* openButton() const { return open_; }
    // The open link's action: the file goes to the desktop only when it is a regular file that
    // is not executable.
    void openConfigurationFile();
    static bool isSafeToOpen(const std::string& path);

private:
    void render();

    QPushButton* open_ = nullptr;
    QLabel* warningSymbol_ = nullptr;
    Repository repository_;
    BrakelConfigurationLoad configuration_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    std::vector<std::pair<QString, QString>> rowTexts_;
};

} // namespace tandril
