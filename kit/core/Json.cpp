/*
 * Reads primitive values out of JSON and writes them back, reporting what does not fit as a
 * JsonDecodingError. A reader checks the stored kind before taking the value, and some build on
 * others: int goes through int64, Uuid and Bytes through string, Date through double. The target
 * is assigned only after the checks have passed, so a failed read leaves it as it was.
 */
#include "core/Json.h"

#include <cmath>
#include <limits>

namespace tandril {

// The base class is initialised first, so compose reads both parameters before the member
// initialisers move them away.
JsonDecodingError::JsonDecodingError(Kind kind, std::string description, std::vector<std::string> codingPath)
    : std::runtime_error(compose(description, codingPath)),
      kind_(kind),
      description_(std::move(description)),
      codingPath_(std::move(codingPath))
{
}

// An empty path gives the bare description; the path {"items", "Index 2", "name"} adds " (at
// items.Index 2.name)".
std::string JsonDecodingError::compose(const std::string& description, const std::vector<std::string>& path)
{
    if (path.empty()) return description;
    std::string joined;
    for (const auto& component : path) {
        if (!joined.empty()) joined.push_back('.');
        joined.append(component);
    }
    return description + " (at " + joined + ")";
}

// Builds a new error instead of changing this one, since what() is composed in the constructor and
// has to name the longer path. It passes on the bare description, so the "(at ...)" part is not
// nested.
JsonDecodingError JsonDecodingError::prefixed(std::string component) const
{
    std::vector<std::string> path;
    path.reserve(codingPath_.size() + 1);
    path.push_back(std::move(component));
    // A key error already names its key as the last component; avoid naming it twice.
    path.insert(path.end(), codingPath_.begin(), codingPath_.end());
    if (path.size() >= 2 && path[0] == path[1]) path.erase(path.begin());
    return JsonDecodingError(kind_, description_, std::move(path));
}

namespace json {

const char* typeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "number";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "dictionary";
    default: return "value";
    }
}

// A null is reported as valueNotFound whatever type was expected, so callers can tell it from a
// value of the wrong kind.
void typeMismatch(std::string_view expected, const Json& found)
{
    if (found.is_null()) {
        throw JsonDecodingError(JsonDecodingError::Kind::valueNotFound,
                                "Expected " + std::string(expected) + " value but found null instead.");
    }
    throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch,
                            "Expected to decode " + std::string(expected) + " but found " + typeName(found) +
                                " instead.");
}

void dataCorrupted(std::string description)
{
    throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, std::move(description));
}

const Json& expectObject(const Json& value)
{
    if (!value.is_object()) typeMismatch("dictionary", value);
    return value;
}

std::pair<std::string, const Json*> singleKey(const Json& value)
{
    // Has to come before the size test, because size() also counts the elements of an array.
    expectObject(value);
    if (value.size() != 1) {
        dataCorrupted("Invalid number of keys found, expected one.");
    }
    // The pointer refers into the given value, so it is good only while that value lives
    // unchanged.
    auto it = value.begin();
    return {it.key(), &it.value()};
}

Json caseObject(const std::string& name, Json payload)
{
    Json object = Json::object();
    object[name] = std::move(payload);
    return object;
}

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(const Bytes& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out.push_back(alphabet[n >> 18 & 63]);
        out.push_back(alphabet[n >> 12 & 63]);
        out.push_back(alphabet[n >> 6 & 63]);
        out.push_back(alphabet[n & 63]);
    }
    // One or two bytes are left. One byte yields two characters and "==", two bytes yield three
    // and a single "=": the byte 0x4D alone gives "TQ==".
    if (i < bytes.size()) {
        std::uint32_t n = bytes[i] << 16;
        if (i + 1 < bytes.size()) n |= bytes[i + 1] << 8;
        out.push_back(alphabet[n >> 18 & 63]);
        out.push_back(alphabet[n >> 12 & 63]);
        out.push_back(i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text)
{
    // Unpadded text is refused here, which also keeps text[i + k] in bounds below. Empty text
    // passes and decodes to no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                // Padding only at the very end, at most two characters.
                if (i + 4 != text.size() || k < 2) return std::nullopt;
                v[k] = 0;
                ++padding;
            } else {
                if (padding > 0) return std::nullopt;
                v[k] = value(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        // Four 6-bit values make 24 bits. "TQ==" has the values 19, 16, 0 and 0, so n is 0x4D0000,
        // and only the top byte is kept because each "=" drops one.
        std::uint32_t n = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8 & 0xFF));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    }
    return out;
}

} // namespace json

void fromJson(const Json& json, bool& value)
{
    if (!json.is_boolean()) json::typeMismatch("Bool", json);
    value = json.get<bool>();
}

void fromJson(const Json& json, std::string& value)
{
    if (!json.is_string()) json::typeMismatch("String", json);
    value = json.get<std::string>();
}

namespace {

// The parser keeps "2.0" as a floating-point number; an integer field takes it when it is a
// whole number, as the decoders that wrote such files do. A fraction is no integer (the caller's
// type mismatch); a whole number out of range does not fit. Doubles are exact at these bounds:
// both are powers of two.
template <class Integer>
bool takeWholeNumber(const Json& json, Integer& value, const char* typeName)
{
    if (!json.is_number_float()) return false;
    const double number = json.get<double>();
    if (!std::isfinite(number) || std::trunc(number) != number) return false;
    const double lowest = static_cast<double>(std::numeric_limits<Integer>::min());
    // digits is 63 for int64 and 64 for uint64, so the limit is one past the largest value. The
    // test below is >= because 2^63 - 1 has no exact double: it would round up to 2^63, which the
    // cast could not hold.
    const double limit = std::ldexp(1.0, std::numeric_limits<Integer>::digits);
    if (number < lowest || number >= limit) {
        json::dataCorrupted("Number " + json.dump() + " does not fit in " + typeName + ".");
    }
    value = static_cast<Integer>(number);
    return true;
}

} // namespace

void fromJson(const Json& json, std::int64_t& value)
{
    if (takeWholeNumber(json, value, "Int")) return;
    // is_number_integer() is also true for unsigned numbers, so those are excluded here and
    // range-checked below.
    if (json.is_number_integer() && !json.is_number_unsigned()) {
        value = json.get<std::int64_t>();
        return;
    }
    // The parser stores non-negative integers as unsigned, so they come this way;
    // 9223372036854775808 is one too many for int64 and fails.
    if (json.is_number_unsigned()) {
        auto unsignedValue = json.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            json::dataCorrupted("Number " + std::to_string(unsignedValue) + " does not fit in Int.");
        }
        value = static_cast<std::int64_t>(unsignedValue);
        return;
    }
    json::typeMismatch("Int", json);
}

void fromJson(const Json& json, int& value)
{
    // Read wide first: 3000000000 passes the int64 step and is then refused, where a direct
    // get<int>() would convert it without a range check.
    std::int64_t wide = 0;
    fromJson(json, wide);
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
        json::dataCorrupted("Number " + std::to_string(wide) + " does not fit in Int32.");
    }
    value = static_cast<int>(wide);
}

void fromJson(const Json& json, std::uint64_t& value)
{
    if (takeWholeNumber(json, value, "UInt64")) return;
    if (json.is_number_unsigned()) {
        value = json.get<std::uint64_t>();
        return;
    }
    // Unsigned numbers were taken above, so this one is stored as signed. A Json built in code
    // from a signed type can be zero or positive here; a negative one fails instead of wrapping to
    // a huge number.
    if (json.is_number_integer()) {
        auto signedValue = json.get<std::int64_t>();
        if (signedValue < 0) {
            json::dataCorrupted("Number " + std::to_string(signedValue) + " does not fit in UInt64.");
        }
        value = static_cast<std::uint64_t>(signedValue);
        return;
    }
    json::typeMismatch("UInt64", json);
}

void fromJson(const Json& json, double& value)
{
    // is_number() covers integers as well, so 3 reads as 3.0.
    if (!json.is_number()) json::typeMismatch("Double", json);
    value = json.get<double>();
}

void fromJson(const Json& json, Uuid& value)
{
    std::string text;
    fromJson(json, text);
    auto parsed = Uuid::parse(text);
    if (!parsed) json::dataCorrupted("Attempted to decode UUID from invalid UUID string.");
    value = *parsed;
}

void fromJson(const Json& json, Date& value)
{
    double seconds = 0;
    fromJson(json, seconds);
    if (!std::isfinite(seconds)) json::dataCorrupted("Date is not a finite number of seconds.");
    value = Date(std::chrono::duration<double>(seconds));
}

void fromJson(const Json& json, Bytes& value)
{
    std::string text;
    fromJson(json, text);
    auto decoded = json::base64Decode(text);
    if (!decoded) json::dataCorrupted("Encountered Data is not valid Base64.");
    value = std::move(*decoded);
}

Json toJson(bool value) { return Json(value); }
Json toJson(const std::string& value) { return Json(value); }
Json toJson(const char* value) { return Json(std::string(value)); }
Json toJson(int value) { return Json(static_cast<std::int64_t>(value)); }
Json toJson(std::int64_t value) { return Json(value); }
Json toJson(std::uint64_t value) { return Json(value); }
Json toJson(double value) { return Json(value); }
Json toJson(const Uuid& value) { return Json(value.toString()); }
// Seconds since the system clock's epoch, fraction included; the Date reader takes the same number
// back.
Json toJson(const Date& value) { return Json(value.time_since_epoch().count()); }
Json toJson(const Bytes& value) { return Json(json::base64Encode(value)); }

} // namespace tandril
