/*
 * Lookup names for configuration values, grouped by service; EncryptedFileProvider matches them
 * exactly, including case.
 */
#pragma once

namespace tandril::secrets::ConfigurationKeys {

namespace TelemetryDeck {
inline constexpr const char* appID = "telemetry_deck.tandril_app_id";
}

namespace Sentry {
inline constexpr const char* dsn = "sentry.tandril_dsn";
}

} // namespace tandril::secrets::ConfigurationKeys
