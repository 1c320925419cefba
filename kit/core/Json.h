/*
 * Decoding goes from text to Json to a typed value: decodeJsonText parses, decodeJson picks the
 * fromJson overload for the type, and the container and keyed templates call decodeJson again for
 * what they hold. An error from deep inside is caught at the levels that know a key or index and
 * rethrown with that name in front, so the message shows where it happened. Writing runs the other
 * way through toJson.
 */
#pragma once

// Keyed JSON coding over nlohmann::json with the rules every persisted value follows:
// required keys fail when missing, optional keys read as absent when missing or null and
// are omitted when written, and there is no silent type conversion (a string is not a
// number, a float is not an integer). Values code themselves through ADL-found
// `fromJson(const Json&, T&)` and `toJson(const T&)` functions.

#include "core/Uuid.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandril {

using Json = nlohmann::json;
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;
using Bytes = std::vector<std::uint8_t>;

// Keeps the failure in parts as well as in what(), so an outer level can rebuild it with a longer
// path. The kind tells a missing key from a null, a wrong type and content that cannot be used.
class JsonDecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    JsonDecodingError(Kind kind, std::string description, std::vector<std::string> codingPath = {});

    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    const std::vector<std::string>& codingPath() const { return codingPath_; }
    // The same error one level further out (the key or index it was found under).
    JsonDecodingError prefixed(std::string component) const;

private:
    static std::string compose(const std::string& description, const std::vector<std::string>& path);
    Kind kind_;
    std::string description_;
    std::vector<std::string> codingPath_;
};

namespace json {
[[noreturn]] void typeMismatch(std::string_view expected, const Json& found);
[[noreturn]] void dataCorrupted(std::string description);
const char* typeName(const Json& value);
// Fails unless the value is an object.
const Json& expectObject(const Json& value);
// The single key and value of a case object; fails with "Invalid number of keys found, expected one."
std::pair<std::string, const Json*> singleKey(const Json& value);
Json caseObject(const std::string& name, Json payload = Json::object());
std::string base64Encode(const Bytes& bytes);
std::optional<Bytes> base64Decode(std::string_view text);
} // namespace json

// Primitive coding.
void fromJson(const Json& json, bool& value);
void fromJson(const Json& json, std::string& value);
void fromJson(const Json& json, int& value);
void fromJson(const Json& json, std::int64_t& value);
void fromJson(const Json& json, std::uint64_t& value);
void fromJson(const Json& json, double& value);
void fromJson(const Json& json, Uuid& value);
void fromJson(const Json& json, Date& value);
// Bytes is a std::vector<std::uint8_t>, yet it is coded as a Base64 string and not as an array:
// this non-template overload wins over the vector template below when both match.
void fromJson(const Json& json, Bytes& value);
Json toJson(bool value);
Json toJson(const std::string& value);
// Without this overload a string literal would pick toJson(bool), since pointer to bool is a
// standard conversion and beats the one to std::string.
Json toJson(const char* value);
Json toJson(int value);
Json toJson(std::int64_t value);
Json toJson(std::uint64_t value);
Json toJson(double value);
Json toJson(const Uuid& value);
Json toJson(const Date& value);
Json toJson(const Bytes& value);

// Declared ahead of the definitions so that decodeJson and the containers can find one another, in
// a map of vectors for instance. For a type such as std::vector<int>, argument-dependent lookup
// does not reach tandril, so the overload must be declared before the template that calls it.
template <class T>
void fromJson(const Json& json, std::vector<T>& value);
template <class T>
void fromJson(const Json& json, std::map<std::string, T>& value);
template <class T>
void fromJson(const Json& json, std::optional<T>& value);
template <class T>
Json toJson(const std::vector<T>& value);
template <class T>
Json toJson(const std::map<std::string, T>& value);

template <class T>
T decodeJson(const Json& json)
{
    // T must be default constructible. A type's own fromJson is found through its namespace when
    // the template is used, so it may be declared after this header.
    T value{};
    fromJson(json, value);
    return value;
}

// Parses text and decodes it; malformed text is a dataCorrupted error.
template <class T>
T decodeJsonText(std::string_view text)
{
    // The nullptr is the parser callback and false turns parse exceptions off, so bad text comes
    // back as a discarded value and can be reported as a JsonDecodingError like other failures.
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        json::dataCorrupted("The given data was not valid JSON.");
    }
    return decodeJson<T>(json);
}

template <class T>
void fromJson(const Json& json, std::vector<T>& value)
{
    if (!json.is_array()) json::typeMismatch("array", json);
    // Cleared before decoding, so a failing element leaves the ones read before it in the target.
    value.clear();
    value.reserve(json.size());
    std::size_t index = 0;
    for (const auto& element : json) {
        try {
            value.push_back(decodeJson<T>(element));
        } catch (const JsonDecodingError& error) {
            // A bad third element of "items" ends up at "items.Index 2" once requiredKey adds its
            // own name.
            throw error.prefixed("Index " + std::to_string(index));
        }
        ++index;
    }
}

template <class T>
void fromJson(const Json& json, std::map<std::string, T>& value)
{
    if (!json.is_object()) json::typeMismatch("dictionary", json);
    value.clear();
    for (auto it = json.begin(); it != json.end(); ++it) {
        try {
            value.emplace(it.key(), decodeJson<T>(it.value()));
        } catch (const JsonDecodingError& error) {
            throw error.prefixed(it.key());
        }
    }
}

template <class T>
void fromJson(const Json& json, std::optional<T>& value)
{
    // Null is the one input that gives an empty optional; other values must decode as T, and a
    // wrong type fails instead of reading as absent.
    if (json.is_null()) {
        value.reset();
    } else {
        value = decodeJson<T>(json);
    }
}

template <class T>
Json toJson(const std::vector<T>& value)
{
    // An explicit array, so that an empty vector is written as [] and not as null, which a default
    // Json is.
    Json array = Json::array();
    for (const auto& element : value) array.push_back(toJson(element));
    return array;
}

template <class T>
Json toJson(const std::map<std::string, T>& value)
{
    Json object = Json::object();
    for (const auto& [key, element] : value) object[key] = toJson(element);
    return object;
}

// Keyed access inside an object.
template <class T>
T requiredKey(const Json& object, const std::string& key)
{
    json::expectObject(object);
    auto it = object.find(key);
    if (it == object.end()) {
        // The key is put in the path here because this throw is outside the try below, which adds
        // it for errors from the value.
        throw JsonDecodingError(JsonDecodingError::Kind::keyNotFound,
                                "No value associated with key \"" + key + "\".", {key});
    }
    // Null is refused before T is considered, so even a std::optional T gets valueNotFound here;
    // optionalKey is the one that accepts null.
    if (it->is_null()) {
        throw JsonDecodingError(JsonDecodingError::Kind::valueNotFound,
                                "Expected a value for key \"" + key + "\" but found null instead.", {key});
    }
    try {
        return decodeJson<T>(*it);
    } catch (const JsonDecodingError& error) {
        throw error.prefixed(key);
    }
}

template <class T>
std::optional<T> optionalKey(const Json& object, const std::string& key)
{
    json::expectObject(object);
    auto it = object.find(key);
    // Missing and null are not told apart. A value of the wrong type still throws, so a damaged
    // field is not mistaken for an absent one.
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    try {
        return decodeJson<T>(*it);
    } catch (const JsonDecodingError& error) {
        throw error.prefixed(key);
    }
}

// A missing or null key takes the given default (for values whose keys all have defaults).
template <class T>
T keyOrDefault(const Json& object, const std::string& key, T fallback)
{
    auto value = optionalKey<T>(object, key);
    return value ? std::move(*value) : std::move(fallback);
}

template <class T>
void putOptional(Json& object, const std::string& key, const std::optional<T>& value)
{
    // Without a value the object is left as it is: no key is added, and one already there stays.
    if (value) object[key] = toJson(*value);
}

} // namespace tandril

// Raw-value enumerations: declares the text conversions and the JSON coding for an enum.
// Use in a header inside namespace tandril:
//   TANDRIL_RAW_ENUM_DECLARE(StorageKind)
// and in its source:
//   TANDRIL_RAW_ENUM_DEFINE(StorageKind, {StorageKind::standard, "standard"}, {StorageKind::bare, "bare"})
#define TANDRIL_RAW_ENUM_DECLARE(Type)                                              \
    std::string_view rawValue(Type value);                                          \
    std::optional<Type> Type##FromRawValue(std::string_view raw);                   \
    void fromJson(const ::tandril::Json& json, Type& value);                        \
    ::tandril::Json toJson(Type value);

// One table of {enumerator, text} pairs serves both directions, so reading and writing cannot
// drift apart. An enumerator left out of the list has an empty rawValue and is written as "", so a
// new enumerator needs a pair of its own. Texts match exactly, letter case included, and if two
// pairs share a text the first wins when reading. Type is pasted into names, so it must be
// unqualified.
#define TANDRIL_RAW_ENUM_DEFINE(Type, ...)                                          \
    namespace {                                                                     \
    const std::pair<Type, std::string_view> Type##RawValues[] = {__VA_ARGS__};      \
    }                                                                               \
    std::string_view rawValue(Type value)                                           \
    {                                                                               \
        for (const auto& [candidate, raw] : Type##RawValues)                        \
            if (candidate == value) return raw;                                     \
        return {};                                                                  \
    }                                                                               \
    std::optional<Type> Type##FromRawValue(std::string_view raw)                    \
    {                                                                               \
        for (const auto& [candidate, text] : Type##RawValues)                       \
            if (text == raw) return candidate;                                      \
        return std::nullopt;                                                        \
    }                                                                               \
    void fromJson(const ::tandril::Json& json, Type& value)                         \
    {                                                                               \
        std::string raw;                                                            \
        ::tandril::fromJson(json, raw);                                             \
        auto decoded = Type##FromRawValue(raw);                                     \
        if (!decoded)                                                               \
            ::tandril::json::dataCorrupted("Cannot initialize " #Type               \
                                           " from invalid String value " + raw);    \
        value = *decoded;                                                           \
    }                                                                               \
    ::tandril::Json toJson(Type value) { return ::tandril::Json(std::string(rawValue(value))); }
