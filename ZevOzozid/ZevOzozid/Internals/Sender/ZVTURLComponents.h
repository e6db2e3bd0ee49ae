#pragma once

#include <optional>
#include <string>

// The parts of an absolute URL ("scheme://user:password@host:port/path?query#fragment"), as
// the ingestions build and rewrite their send URLs. Plain values; no locking. One thread at a time.
struct ZVTURLComponents {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string host;  // an IPv6 literal keeps its brackets
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // nullopt unless the text is an absolute URL with a scheme and a host, made only of
    // characters a URL may hold (a "%" followed by two hex digits), with a numeric port up to
    // 65535.
    static std::optional<ZVTURLComponents> parse(const std::string& text);
    // The URL text, or nullopt when the parts give no absolute URL.
    std::optional<std::string> string() const;

    // Percent-encodes every character a URL query may not hold as it is.
    static std::string percentEncodeQuery(const std::string& text);
};
