#pragma once

// A container of dependency values keyed by type. A type T takes part by providing
//   static T liveValue();   // created once per process, on first use
//   static T testValue();   // reports every operation as unimplemented
// Tests switch the container to test values and override single values or operations.

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace tandril {

// Thrown by test values' operations that have no placeholder result.
class UnimplementedError : public std::logic_error {
public:
    explicit UnimplementedError(const std::string& name) : std::logic_error("Unimplemented: " + name), name_(name) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Records that a test value's operation was called ("Client.operation").
void reportUnimplemented(const std::string& name);
// What was reported since the last call; clears the list.
std::vector<std::string> takeUnimplementedReports();

class Dependencies {
public:
    enum class Context { live, test };

    static void setContext(Context context);
    static Context context();

    // The value for T: an override when one is set, else the context's value.
    template <class T>
    static T& get()
    {
        std::lock_guard lock(mutex());
        auto& table = values();
        auto key = std::type_index(typeid(T));
        if (auto it = table.find(key); it != table.end()) {
            return *std::any_cast<std::shared_ptr<T>&>(it->second);
        }
        auto value = std::make_shared<T>(currentContext() == Context::test ? T::testValue() : T::liveValue());
        auto& stored = table.emplace(key, std::move(value)).first->second;
        return *std::any_cast<std::shared_ptr<T>&>(stored);
    }

    template <class T>
    static void set(T value)
    {
        std::lock_guard lock(mutex());
        values()[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
    }

    // Drops every value (tests start from a clean container).
    static void reset();

    // Test helper: test context and a clean container for its lifetime, live context after.
    class TestScope {
    public:
        TestScope();
        ~TestScope();
        TestScope(const TestScope&) = delete;
        TestScope& operator=(const TestScope&) = delete;
    };

private:
    static std::mutex& mutex();
    static std::unordered_map<std::type_index, std::any>& values();
    static Context& currentContext();
};

// An operation of a test value: reports `name` and returns the placeholder.
template <class R, class... Args>
std::function<R(Args...)> unimplemented(std::string name, R placeholder)
{
    return [name = std::move(name), placeholder = std::move(placeholder)](Args...) -> R {
        reportUnimplemented(name);
        return placeholder;
    };
}

// An operation of a test value that has no placeholder: reports `name` and throws.
template <class R, class... Args>
std::function<R(Args...)> unimplementedThrowing(std::string name)
{
    return [name = std::move(name)](Args...) -> R {
        reportUnimplemented(name);
        throw UnimplementedError(name);
    };
}

} // namespace tandril
