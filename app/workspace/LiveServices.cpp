#include "app/workspace/LiveServices.h"

namespace tandril {

LiveServices LiveServices::make()
{
    return make(std::make_shared<const GitService>(GitService::defaultValue()));
}

LiveServices LiveServices::make(std::shared_ptr<const GitService> git)
{
    LiveServices services;
    services.dataClient = std::make_shared<const WorkspaceDataClient>(WorkspaceDataClient::live(git));
    services.git = std::move(git);
    services.makeWatcher = liveFileWatcherFactory();
    services.scheduler = Scheduler::live();
    return services;
}

} // namespace tandril
