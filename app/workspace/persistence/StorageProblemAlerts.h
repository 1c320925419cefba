#pragma once

// Tells the user when a stored value could not be read or saved, in an alert over the window:
// a load error once for each failed load (not again while the same one stands), a save error
// once until a save succeeds again, never once per save. Alerts that come while one is up wait
// for it; none opens before the window is shown. The window exerciser does not meet them (its
// stored values read and save); the workspace window's tests put broken files in place.

// Qt first: moc misreads the standard library when it meets it before Qt's own headers.
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class QMessageBox;
class QWidget;

namespace tandril {

class SharedValue;

class StorageProblemAlerts : public QObject {
    Q_OBJECT
public:
    explicit StorageProblemAlerts(QWidget* window);
    ~StorageProblemAlerts() override;

    // `readTitle` and `saveTitle` name the value as the user knows it ("Tandril could not read
    // the worktree organization."). A failure it already holds is shown as well.
    void watch(const std::shared_ptr<SharedValue>& value, QString readTitle, QString saveTitle);

    // The alert open now, if any.
    QMessageBox* currentAlert() const { return alert_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Watched {
        std::weak_ptr<SharedValue> value;
        QString readTitle;
        QString saveTitle;
        QString shownLoadError;
        QString shownSaveError;
    };
    struct Alert {
        QString title;
        QString message;
    };

    void check(Watched& watched);
    void showNext();

    QWidget* window_;
    std::vector<std::unique_ptr<Watched>> watched_;
    std::deque<Alert> waiting_;
    QPointer<QMessageBox> alert_;
};

} // namespace tandril
