#pragma once

#include <exception>
#include <string>

namespace tandril {

// File change monitoring could not be set up. The only case is `cannotStart`.
class WatchError : public std::exception {
public:
    enum class Case { cannotStart };

    explicit WatchError(Case value = Case::cannotStart);
    static WatchError cannotStart() { return WatchError(Case::cannotStart); }

    Case value() const { return value_; }
    // The localized description.
    std::string message() const;
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Case value_;
    std::string message_;
};

} // namespace tandril
