/*
 * Pure text helpers for the update check that share no state. percentEncode and isPermittedURL
 * shape and vet a request address, and parseCatalogue and sha256Checksum read what a catalogue
 * says. failureInWords turns a loader error into a short reason for the user. sha256Checksum
 * builds on trimmed and lower, and isPermittedURL builds on lower.
 */
#include "transfer/core/MVUpdateText.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>

namespace MVUpdateText {

// Each byte goes through unsigned char before std::tolower, because passing a negative char value
// to it is undefined.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

namespace {

// The returned node is a handle into `document`, so the caller must keep that document alive while
// it reads the node. Text that does not parse and a document without a root element both give
// none.
std::optional<pugi::xml_node> rootOf(pugi::xml_document& document, std::string_view text) {
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) return std::nullopt;
    pugi::xml_node root = document.document_element();
    if (!root) return std::nullopt;
    return root;
}

}  // namespace

std::string percentEncode(std::string_view text) {
    static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/?";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The byte < 0x80 test keeps only ASCII letters and digits, whatever the locale. Any other
        // byte outside kKept is encoded, including '%' and '\\'. For example, a space (0x20)
        // becomes "%20" through kHex[2] and kHex[0].
        if (std::isalnum(byte) && byte < 0x80) {
            out += c;
        } else if (kKept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

bool isPermittedURL(std::string_view url, bool allowFile, bool allowLoopbackHttp) {
    const std::string lowered = lower(url.substr(0, std::min<std::size_t>(url.size(), 24)));
    if (lowered.rfind("https://", 0) == 0) return url.size() > 8;
    if (allowFile && lowered.rfind("file:", 0) == 0) return true;
    if (allowLoopbackHttp) {
        for (std::string_view prefix : {"http://127.0.0.1:", "http://127.0.0.1/"}) {
            if (lowered.rfind(prefix, 0) == 0) return true;
        }
    }
    return false;
}

std::optional<Catalogue> parseCatalogue(std::string_view text) {
    pugi::xml_document document;
    const auto root = rootOf(document, text);
    if (!root) return std::nullopt;
    const pugi::xml_attribute version = root->attribute("LatestVersion");
    const pugi::xml_attribute url = root->attribute("DownloadUrl");
    if (!version || !url) return std::nullopt;
    // pugixml reads a missing "SHA256" attribute as an empty string, which is the "no checksum"
    // case.
    return Catalogue{version.value(), url.value(), root->attribute("SHA256").value()};
}

std::optional<std::string> sha256Checksum(std::string_view text) {
    // Blanks are cut before the length test, so 64 hexadecimal digits with spaces or a line break
    // around them pass and come back lower-cased. 63 or 65 digits, or any character that is not
    // hexadecimal, give none.
    std::string digits = lower(trimmed(text));
    const bool hex = std::all_of(digits.begin(), digits.end(),
                                 [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (digits.size() != 64 || !hex) return std::nullopt;
    return digits;
}

std::string trimmed(std::string_view text) {
    static constexpr std::string_view kBlank = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kBlank);
    // Empty or all-blank text gives an empty string. Otherwise last - first + 1 is the number of
    // characters kept.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlank);
    return std::string(text.substr(first, last - first + 1));
}

std::string failureInWords(const platform::URLError& error) {
    // The tests run in order: redirect refusals, then host not found, then timeout, then the error
    // kind. An error carrying several flags therefore reports the earliest one. Only an Other
    // error with no flags falls through to the loader's message, or to a fixed phrase when that
    // message is empty.
    switch (error.redirectRefused) {
        case platform::URLRedirectRefusal::Protocol:
            return "redirected away from https";
        case platform::URLRedirectRefusal::TooMany:
            return "redirected too many times";
        case platform::URLRedirectRefusal::None:
            break;
    }
    if (error.hostNotFound) return "host not found";
    if (error.timedOut) return "no answer in time";
    switch (error.kind) {
        case platform::URLErrorKind::NoNetwork:
            return "no connection to the server";
        case platform::URLErrorKind::TLS:
            return "no secure connection";
        case platform::URLErrorKind::Other:
            break;
    }
    return error.message.empty() ? std::string("the request failed") : error.message;
}

}  // namespace MVUpdateText
