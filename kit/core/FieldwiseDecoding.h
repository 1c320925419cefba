#pragma once

// Decoding a stored value that may have been edited by hand one field at a time: a field or a
// list element that does not decode costs only itself (the field keeps its default, the element
// is left out), and each one dropped is named, so one wrong element never resets every setting.

#include "core/Json.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandril {

template <class T>
struct FieldwiseDecoding {
    T value;
    // One line per part left out: where it was and why, e.g.
    // "collapsedRepositoryIDs[0]: Attempted to decode UUID from invalid UUID string."
    std::vector<std::string> dropped;

    bool isWhole() const { return dropped.empty(); }
};

// Parses stored text; malformed text fails as it does for decodeJsonText.
inline Json parseStoredJsonText(std::string_view text)
{
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) json::dataCorrupted("The given data was not valid JSON.");
    return json;
}

// Reads the keys of one JSON object into fields, recording what it had to drop.
class FieldwiseDecoder {
public:
    // Fails (with the decoder's error) only when `object` is no object at all.
    FieldwiseDecoder(const Json& object, std::vector<std::string>& dropped, std::string path = {})
        : object_(json::expectObject(object))
        , dropped_(dropped)
        , path_(std::move(path))
    {
    }

    // A key that must be there: missing, null or wrong, the field keeps its default.
    template <class T>
    void required(const std::string& key, T& field)
    {
        const auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) {
            drop(key, found == object_.end() ? "missing" : "null");
            return;
        }
        decodeInto(*found, key, field);
    }

    // A key that may be absent or null; only a value of the wrong form is dropped.
    template <class T>
    void optional(const std::string& key, T& field)
    {
        const auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) return;
        decodeInto(*found, key, field);
    }

    // A list read element by element: an element that does not decode is left out. Absent or
    // null is the empty list, dropped only when `isRequired`.
    template <class T>
    void elements(const std::string& key, std::vector<T>& list, bool isRequired)
    {
        const auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) {
            if (isRequired) drop(key, found == object_.end() ? "missing" : "null");
            return;
        }
        if (!found->is_array()) {
            drop(key, std::string("expected an array but found ") + json::typeName(*found));
            return;
        }
        std::vector<T> kept;
        for (std::size_t index = 0; index < found->size(); ++index) {
            try {
                kept.push_back(decodeJson<T>((*found)[index]));
            } catch (const JsonDecodingError& error) {
                drop(key + "[" + std::to_string(index) + "]", error.what());
            }
        }
        list = std::move(kept);
    }

    // An object decoded field by field in its turn by `decode(FieldwiseDecoder&)`; missing, null
    // or not an object, it keeps its default (and is dropped when `isRequired`).
    template <class Decode>
    void nested(const std::string& key, bool isRequired, Decode decode)
    {
        const auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) {
            if (isRequired) drop(key, found == object_.end() ? "missing" : "null");
            return;
        }
        if (!found->is_object()) {
            drop(key, std::string("expected an object but found ") + json::typeName(*found));
            return;
        }
        FieldwiseDecoder inner(*found, dropped_, where(key));
        decode(inner);
    }

private:
    template <class T>
    void decodeInto(const Json& value, const std::string& key, T& field)
    {
        try {
            field = decodeJson<T>(value);
        } catch (const JsonDecodingError& error) {
            drop(key, error.what());
        }
    }
    std::string where(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
    void drop(const std::string& key, const std::string& why) { dropped_.push_back(where(key) + ": " + why); }

    const Json& object_;
    std::vector<std::string>& dropped_;
    std::string path_;
};

} // namespace tandril
