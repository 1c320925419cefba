#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tandril::testing {

// Sets (or, given nothing, unsets) an environment variable for one test and puts the old value
// back.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        set(name_, value);
    }
    ~EnvironmentOverride() { set(name_, old_); }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    static void set(const char* name, const std::optional<std::string>& value)
    {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

} // namespace tandril::testing
