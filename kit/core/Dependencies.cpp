/*
 * Holds the process-wide state behind the dependency container: the value table, the current
 * context and the list of unimplemented calls. The list has its own mutex, so a report can be made
 * while the container is locked.
 */
#include "core/Dependencies.h"

#include "platform/Logger.h"

namespace tandril {
namespace {

std::mutex reportMutex;
std::vector<std::string> reports;

} // namespace

void reportUnimplemented(const std::string& name)
{
    {
        std::lock_guard lock(reportMutex);
        reports.push_back(name);
    }
    // Logged after the lock is released, so other reporting threads do not wait for the logger.
    Logger(LogSubsystem::tandril, "Dependencies").error("Unimplemented", {{"operation", name}});
}

std::vector<std::string> takeUnimplementedReports()
{
    std::lock_guard lock(reportMutex);
    return std::exchange(reports, {});
}

std::mutex& Dependencies::mutex()
{
    // Not recursive: get holds it while creating a value, so liveValue and testValue must not use
    // the container.
    static std::mutex instance;
    return instance;
}

std::unordered_map<std::type_index, std::any>& Dependencies::values()
{
    static std::unordered_map<std::type_index, std::any> instance;
    return instance;
}

Dependencies::Context& Dependencies::currentContext()
{
    static Context instance = Context::live;
    return instance;
}

void Dependencies::setContext(Context context)
{
    std::lock_guard lock(mutex());
    currentContext() = context;
}

Dependencies::Context Dependencies::context()
{
    std::lock_guard lock(mutex());
    return currentContext();
}

void Dependencies::reset()
{
    std::lock_guard lock(mutex());
    // Destroys the stored values, so references obtained from get must not be used afterwards.
    values().clear();
}

Dependencies::TestScope::TestScope()
{
    // Switching context leaves existing values in place, hence the reset.
    reset();
    setContext(Context::test);
    takeUnimplementedReports();
}

Dependencies::TestScope::~TestScope()
{
    reset();
    setContext(Context::live);
    takeUnimplementedReports();
}

} // namespace tandril
