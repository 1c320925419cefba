#pragma once

#include <optional>
#include <string>

namespace tandril::secrets {

// Where the application's resources live and under which identifier it ships.
struct Bundle {
    std::optional<std::string> identifier;
    std::string resourcesPath;

    // The path of "<name>.<extension>" in the resources folder when that file exists.
    std::optional<std::string> urlForResource(const std::string& name, const std::string& extension) const;

    // The application's bundle, set once at start-up; empty until then.
    static Bundle main();
    static void setMain(Bundle bundle);
};

} // namespace tandril::secrets
