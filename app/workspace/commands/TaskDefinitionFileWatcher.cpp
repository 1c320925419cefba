/*
 * Turns file-system events on a folder and on named entries in it into calls of one change
 * handler. The factory makes a watcher, adds the folder first and then each name, and hands the
 * watcher out only if the folder could be added. Handlers of one watcher share a serial queue, and
 * the access to the repository is taken before the first path is opened and given up after the
 * last source is gone.
 */
#include "app/workspace/commands/TaskDefinitionFileWatcher.h"

#include "core/PathForm.h"
#include "platform/FileObjectSource.h"
#include "platform/SerialQueue.h"

namespace tandril {

namespace {

constexpr std::uint32_t eventMask = FileObjectEvent::write | FileObjectEvent::rename | FileObjectEvent::remove |
                                    FileObjectEvent::attrib | FileObjectEvent::extend;

class LiveWatcher final : public TaskDefinitionFileWatcher {
public:
    LiveWatcher(std::string directoryPath, const Repository& repository)
        : TaskDefinitionFileWatcher(std::move(directoryPath)), access_(std::make_unique<SecurityScopedAccess>(repository)),
          queue_(std::make_shared<SerialQueue>("io.corvell.tandril.task-definition-file-watcher"))
    {
    }
    ~LiveWatcher() override
    {
        // Sources first: no handler runs once they are cancelled; then the access ends.
        sources_.clear();
        access_.reset();
    }

    // Returns false and leaves sources_ unchanged when the path cannot be opened or gets no
    // source. The factory gives up on that for the folder and ignores it for a name: with three
    // names of which one opens, sourceCount() is 2.
    bool addSource(const std::string& path, const ChangeHandler& onChange)
    {
        const int descriptor = openForEvents(path);
        if (descriptor < 0) return false;
        // The event flags are dropped: the handler learns that something changed, not what or
        // where.
        auto source = FileObjectSource::create(descriptor, eventMask, queue_, [onChange](std::uint32_t) { onChange(); });
        if (!source) return false;
        sources_.push_back(std::move(source));
        return true;
    }

    std::size_t sourceCount() const override { return sources_.size(); }

private:
    std::unique_ptr<SecurityScopedAccess> access_;
    std::shared_ptr<SerialQueue> queue_;
    std::vector<std::unique_ptr<FileObjectSource>> sources_;
};

} // namespace

TaskDefinitionFileWatcher::~TaskDefinitionFileWatcher() = default;

TaskDefinitionFileWatcher::Factory TaskDefinitionFileWatcher::liveFactory()
{
    return [](const std::string& directoryPath, const std::vector<std::string>& fileNames, const Repository& repository,
              ChangeHandler onChange) -> std::unique_ptr<TaskDefinitionFileWatcher> {
        auto watcher = std::make_unique<LiveWatcher>(directoryPath, repository);
        if (!watcher->addSource(directoryPath, onChange)) return nullptr;
        // Most names do not exist; folders among them (".config", conf.d, mise task folders) are
        // watched like files, so an entry added to one is reported.
        for (const auto& name : fileNames) watcher->addSource(appendingPath(directoryPath, name), onChange);
        return watcher;
    };
}

} // namespace tandril
