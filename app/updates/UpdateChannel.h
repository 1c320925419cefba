#pragma once

#include <QMetaType>
#include <QString>

#include <optional>
#include <string>

namespace tandril {

enum class UpdateChannel { stable, beta };

const char* rawValue(UpdateChannel channel);
// Only the exact raw values make a channel ("Beta" does not).
std::optional<UpdateChannel> updateChannelFromRawValue(const QString& text);

// The update the updater last offered, kept in user defaults as {"version", "displayVersion"}.
struct AvailableUpdate {
    std::string version;
    std::string displayVersion;

    bool operator==(const AvailableUpdate&) const = default;

    std::string encoded() const;
    // None unless the text is an object with both keys as strings.
    static std::optional<AvailableUpdate> decoded(const std::string& text);
};

// Orders two version strings as the update feed's versions are ordered: runs of digits compare
// by value, runs of letters by text, and a trailing letter run marks a pre-release ("1.0b1" <
// "1.0" < "1.0.1"). Returns -1, 0 or 1.
int compareVersions(const std::string& a, const std::string& b);

} // namespace tandril
