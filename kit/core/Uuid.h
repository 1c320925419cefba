#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tandril {

// A 128-bit identifier. Written in canonical upper-case text; parsed in either case.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default; // the nil identifier
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A random version-4 identifier from the system's secure source.
    static Uuid random();
    // Accepts the hyphenated 8-4-4-4-12 form only, hex digits in either case.
    static std::optional<Uuid> parse(std::string_view text);
    // Like parse, but throws InvalidUuid for text that is not an identifier.
    static Uuid fromString(std::string_view text);

    std::string toString() const;        // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    std::string toLowerString() const;   // the database's form
    const Bytes& bytes() const { return bytes_; }
    bool isNil() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

struct InvalidUuid : std::invalid_argument {
    explicit InvalidUuid(std::string_view text);
};

} // namespace tandril

template <>
struct std::hash<tandril::Uuid> {
    std::size_t operator()(const tandril::Uuid& uuid) const noexcept;
};
