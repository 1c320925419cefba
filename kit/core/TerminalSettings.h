#pragma once

// How processes started for the user get their shell and environment.

#include "core/FieldwiseDecoding.h"
#include "core/Json.h"
#include "core/TerminalApplication.h"
#include "core/TerminalEnvironmentVariable.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

struct TerminalSettings {
    using Environment = std::map<std::string, std::string>;

    ChatTerminalApplication chatTerminalApplication = ChatTerminalApplication::terminal;
    bool loadsLoginShellEnvironment = true;
    std::string shellPath; // empty: none chosen
    std::vector<TerminalEnvironmentVariable> environmentOverrides;

    bool operator==(const TerminalSettings&) const = default;

    // Identifies the environment these settings produce: "login"/"process", the shell path and
    // each override's key=value as stored, joined by NUL. The terminal application and the
    // overrides' identifiers do not take part.
    std::string environmentCacheKey() const;

    // The chosen shell (trimmed), else the environment's SHELL, else the account's login shell
    // from the password database, else "/bin/sh". May read the password database.
    std::string resolvedShellPath(const Environment& environment) const;

    // The base with SHELL set to the chosen shell and the overrides applied in order, each
    // value expanded over what was built before it.
    Environment environment(const Environment& base) const;

    // Replaces $NAME and ${NAME} by their values (nothing when unset). A name is the longest
    // run of letters, numbers and "_"; there is no escape, and values are not expanded again.
    static std::string expandVariables(std::string_view text, const Environment& environment);
};

// Every key may be missing and takes its default; an unknown terminal application reads as
// `terminal`. All four keys are written.
void fromJson(const Json& json, TerminalSettings& value);
Json toJson(const TerminalSettings& value);
// The same keys field by field: a value of the wrong form keeps that field's default, and an
// override that does not decode is left out (see FieldwiseDecoding.h).
void decodeFieldwise(FieldwiseDecoder& decoder, TerminalSettings& value);

} // namespace tandril
