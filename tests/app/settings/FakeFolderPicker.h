#pragma once

#include "app/settings/FolderPicker.h"

#include <vector>

namespace tandril::testing {

// Keeps each request; the test answers it with finish().
class FakeFolderPicker : public FolderPicker {
public:
    void chooseFolders(QWidget*, const FolderPickerRequest& request, Completion done) override
    {
        requests.push_back(request);
        pending.push_back(std::move(done));
    }
    // Answers the oldest open request.
    void finish(std::optional<QStringList> folders)
    {
        Completion done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(folders));
    }

    std::vector<FolderPickerRequest> requests;
    std::vector<Completion> pending;
};

} // namespace tandril::testing
