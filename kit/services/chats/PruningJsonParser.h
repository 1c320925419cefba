#pragma once

// A JSON parser that can drop keys while it parses, so that a large document keeps only what a
// reader needs, and that reads JSON5 (comments, trailing commas, unquoted keys, single quotes,
// hexadecimal and signed numbers) where asked. The agents' JSON Lines records are strict JSON;
// VS Code's workspace and whole session files are JSON5.

#include "core/Json.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tandril {

// One step from the document root: a key, or an array element (`isIndex`).
struct JsonPathSegment {
    std::string_view key;
    bool isIndex = false;
};
using JsonPath = std::vector<JsonPathSegment>;

// Whether the value under `key` of the object at `path` is kept; dropped values are skipped
// without being built.
using JsonKeyFilter = std::function<bool(const JsonPath& path, std::string_view key)>;

struct JsonParseOptions {
    bool json5 = false;
    const JsonKeyFilter* filter = nullptr;
};

// None when the text is no single JSON (or JSON5) value; also beyond 512 levels of nesting.
std::optional<Json> parseJsonPruning(std::string_view text, const JsonParseOptions& options = {});

} // namespace tandril
