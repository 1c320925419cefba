// The real program as a build with an update feed runs it: everything live but the feed, whose
// stand-in can always check and never finds anything. For tests of what only such a build shows
// (the update channel switch in the Tandril menu).

#include "app/shell/TandrilProgram.h"
#include "app/updates/Updater.h"

namespace {

class StandInFeed final : public tandril::Updater {
public:
    bool canCheckForUpdates() const override { return true; }
    void observeCanCheckForUpdates(CanCheckObserver observer) override { observer(true); }
    void checkForUpdates() override {}
};

tandril::Application::Services services()
{
    tandril::Application::Services services = tandril::Application::Services::live();
    services.makeUpdater = [](tandril::UpdaterDelegate&) -> std::unique_ptr<tandril::Updater> {
        return std::make_unique<StandInFeed>();
    };
    return services;
}

} // namespace

int main(int argc, char* argv[])
{
    return tandril::runTandril(argc, argv, &services);
}
