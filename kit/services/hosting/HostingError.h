#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tandril {

// The error of the whole hosting layer. Failures of the platform underneath (a transfer that
// could not connect, a program that could not run) pass through unchanged; only what the
// hosting code itself detects becomes a HostingError.
class HostingError : public std::runtime_error {
public:
    enum class Kind {
        message,                // a text already localized when the error was made
        rateLimited,            // the service asked us to wait (`retryAfter` seconds, when it said)
        authenticationRequired, // no token, or the service refused the sign-in
        accessDenied,
        notFound,
    };

    static HostingError message(std::string text);
    static HostingError rateLimited(std::optional<double> retryAfter);
    static HostingError authenticationRequired();
    static HostingError accessDenied();
    static HostingError notFound();

    Kind kind() const { return kind_; }
    // The payload of `message`; empty for the other cases.
    const std::string& text() const { return text_; }
    const std::optional<double>& retryAfter() const { return retryAfter_; }
    // The localized description, looked up anew for every case but `message`.
    std::string localizedDescription() const;

    bool operator==(const HostingError& other) const
    {
        return kind_ == other.kind_ && text_ == other.text_ && retryAfter_ == other.retryAfter_;
    }

private:
    HostingError(Kind kind, std::string text, std::optional<double> retryAfter);
    static std::string describe(Kind kind, const std::string& text);
    Kind kind_;
    std::string text_;
    std::optional<double> retryAfter_;
};

// A hosting operation noticed that its caller stopped it. The app turns it into its own
// cancellation; it is never shown.
class HostingCancelled : public std::runtime_error {
public:
    HostingCancelled() : std::runtime_error("cancelled") {}
};

} // namespace tandril
