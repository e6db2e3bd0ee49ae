/*
 * Runs blocking URL requests: "file:" URLs are read straight from disk, and everything else goes
 * through libcurl, which is opened from its shared library at the first web transfer. perform sets
 * libcurl options from a URLRequest and lets the header and body callbacks fill a shared Transfer.
 * It then turns a libcurl failure into a URLError. download hands perform a PartFile, so only a
 * 2xx body lands in a temporary file, which is renamed over the destination once complete.
 * sendAsync runs the same blocking load on the global queue and posts the result to the caller's
 * queue.
 */
#include "platform/URLLoader.h"

#include "platform/Folders.h"
#include "platform/LoadableModule.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

std::string lowercase(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // which is undefined.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    // A string of only blanks gives an empty result; "  a b \r\n" gives "a b".
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// libcurl, opened at the first transfer over the web rather than by the dynamic linker at the
// program's start: with the libraries it brings (TLS, Kerberos, LDAP...) and their initialisers it
// took about as long to load as the toolkit itself, before the program could begin anything.
struct Curl {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* curl);
    CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
    const char* (*easy_strerror)(CURLcode code);
    void (*easy_cleanup)(CURL* curl);
    curl_slist* (*slist_append)(curl_slist* list, const char* line);
    void (*slist_free_all)(curl_slist* list);
};

constexpr const char* kCurlLibrary = "libcurl.so.4";

// The library, initialised; null (with `problem` saying why) when it cannot be loaded. Loaded
// once: a failure is not retried either.
const Curl* loadedCurl(std::string& problem) {
    // Holds the reason from the one loading attempt; each caller gets a copy through `problem`.
    static std::string failure;
    // A function-local static is initialised once even when threads arrive together, so the
    // library is opened and curl_global_init runs a single time.
    static const Curl* const curl = []() -> const Curl* {
        const auto library = LoadableModule::open(kCurlLibrary, failure);
        if (!library) return nullptr;
        // Static so the pointer returned outlives this lambda.
        static Curl loaded;
        // Casts each symbol to the exact pointer type of the member it fills; only the first
        // missing name is recorded, so the message names it.
        const auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                library->symbol(name));
            if (function == nullptr && failure.empty()) {
                failure = std::string(kCurlLibrary) + " has no " + name;
            }
        };
        bind(loaded.global_init, "curl_global_init");
        bind(loaded.easy_init, "curl_easy_init");
        bind(loaded.easy_setopt, "curl_easy_setopt");
        bind(loaded.easy_perform, "curl_easy_perform");
        bind(loaded.easy_getinfo, "curl_easy_getinfo");
        bind(loaded.easy_strerror, "curl_easy_strerror");
        bind(loaded.easy_cleanup, "curl_easy_cleanup");
        bind(loaded.slist_append, "curl_slist_append");
        bind(loaded.slist_free_all, "curl_slist_free_all");
        // Every name is bound before this check, so a library lacking several functions reports
        // the first one.
        if (!failure.empty()) return nullptr;
        if (const CURLcode code = loaded.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
            failure = std::string(kCurlLibrary) + ": " + loaded.easy_strerror(code);
            return nullptr;
        }
        return &loaded;
    }();
    if (curl == nullptr) problem = failure;
    return curl;
}

URLError makeError(URLErrorKind kind, std::string message, bool timedOut = false) {
    URLError e;
    e.kind = kind;
    e.timedOut = timedOut;
    e.message = std::move(message);
    return e;
}

URLError classify(const Curl& curl, CURLcode code, const char* detail) {
    // libcurl's error buffer often names the host or file involved, so it is preferred; the
    // generic text for the code is used only when the buffer is empty.
    std::string message =
        (detail != nullptr && detail[0] != '\0') ? std::string(detail) : curl.easy_strerror(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST: {
            URLError error = makeError(URLErrorKind::NoNetwork, std::move(message));
            error.hostNotFound = true;
            return error;
        }
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return makeError(URLErrorKind::NoNetwork, std::move(message));
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return makeError(URLErrorKind::TLS, std::move(message));
        case CURLE_OPERATION_TIMEDOUT:
            // A time-out has no kind of its own: it is Other with timedOut set.
            return makeError(URLErrorKind::Other, std::move(message), true);
        default:
            return makeError(URLErrorKind::Other, std::move(message));
    }
}

// A method is sent as given, so it must be a plain token; a header must not smuggle a line break
// into the request.
bool isToken(const std::string& s) {
    // Accepts only letters, digits and the listed punctuation, the character set of an HTTP token;
    // an empty string is refused.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    });
}

bool hasLineBreak(const std::string& s) {
    // A NUL is refused too, because the header line reaches libcurl as a C string and would be cut
    // there.
    return s.find_first_of("\r\n", 0) != std::string::npos || s.find('\0') != std::string::npos;
}

// Header names must be tokens, while values only need to be free of CR, LF and NUL.
std::optional<URLError> validate(const URLRequest& request) {
    if (!isToken(request.method)) {
        return makeError(URLErrorKind::Other, "invalid request method \"" + request.method + "\"");
    }
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || hasLineBreak(value)) {
            return makeError(URLErrorKind::Other, "invalid request header \"" + name + "\"");
        }
    }
    return std::nullopt;
}

// ---- file: URLs ----

bool isFileURL(const std::string& url) {
    // The scheme is compared case-insensitively, so "FILE:/tmp/a" counts.
    return url.size() >= 5 && lowercase(url.substr(0, 5)) == "file:";
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "file:///a/b", "file://localhost/a/b" and "file:/a/b" name /a/b; any other host is refused.
std::optional<std::filesystem::path> pathFromFileURL(const std::string& url) {
    // Everything after "file:".
    std::string rest = url.substr(5);
    if (rest.rfind("//", 0) == 0) {
        const auto slash = rest.find('/', 2);
        if (slash == std::string::npos) return std::nullopt;
        const std::string host = lowercase(rest.substr(2, slash - 2));
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest = rest.substr(slash);
    }
    // Query and fragment are dropped; when neither is present, find_first_of gives npos and substr
    // keeps the whole string.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            // A percent sign needs two characters after it, so a trailing "%4" is refused.
            if (i + 2 >= rest.size()) return std::nullopt;
            const int hi = hexValue(rest[i + 1]);
            const int lo = hexValue(rest[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            const char c = static_cast<char>(hi * 16 + lo);
            // "%00" is refused because the path would end at that byte.
            if (c == '\0') return std::nullopt;
            decoded += c;
            i += 2;
        } else {
            decoded += rest[i];
        }
    }
    // A result that is not absolute is refused, e.g. "file:a/b".
    if (decoded.empty() || decoded.front() != '/') return std::nullopt;
    return std::filesystem::path(decoded);
}

URLError tooLargeError(std::uint64_t limit) {
    URLError error = makeError(URLErrorKind::Other,
                               "the answer is larger than " + std::to_string(limit) + " bytes");
    error.tooLarge = true;
    return error;
}

// A successful read gives status 200 with no headers.
URLResult readFileURL(const std::string& url, std::uint64_t maxBodyBytes) {
    URLResult result;
    const auto path = pathFromFileURL(url);
    if (!path) {
        result.error = makeError(URLErrorKind::Other, "unsupported file URL: " + url);
        return result;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) {
        result.error = makeError(URLErrorKind::Other,
                                 "cannot read " + path->string() + ": not a readable file");
        return result;
    }
    // The size is checked before the whole file is read into memory. If the size cannot be read,
    // ec is set and this check is skipped, leaving the read to decide.
    if (maxBodyBytes > 0 && std::filesystem::file_size(*path, ec) > maxBodyBytes && !ec) {
        result.error = tooLargeError(maxBodyBytes);
        return result;
    }
    auto bytes = folders::readFile(*path);
    if (!bytes) {
        result.error = makeError(URLErrorKind::Other, "cannot read " + path->string());
        return result;
    }
    result.response.status = 200;
    result.response.body = std::move(*bytes);
    return result;
}

// ---- download target ----

// A temporary file beside the destination: renamed over it when whole, removed otherwise.
class PartFile {
  public:
    // The name is hidden (leading dot) and sits in the destination's own folder, so the final
    // rename stays within one file system. "/d/r.pdf" gives names like "/d/.r.pdf.<8 hex
    // digits>.part".
    explicit PartFile(const std::filesystem::path& destination) : destination_(destination) {
        std::random_device random;
        const auto folder = destination.parent_path().empty() ? std::filesystem::path(".")
                                                              : destination.parent_path();
        // O_EXCL never opens an existing file. A name clash retries with new random digits, up to
        // 16 times, while any other error stops at once.
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%08x", random());
            path_ = folder / ("." + destination.filename().string() + "." + suffix + ".part");
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        // errno still holds the last open's failure here.
        if (fd_ < 0) error_ = std::strerror(errno);
    }
    ~PartFile() { discard(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }

    // Loops because write may take only part of the data; an interrupted call is repeated, any
    // other error is kept in error_.
    bool write(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = std::strerror(errno);
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // Flushes, closes and renames over the destination; false (file removed) on failure.
    bool commit() {
        // fsync comes before the rename so the name only ever points at data already flushed. On
        // failure the part file is removed.
        if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
            error_ = std::strerror(errno);
            fd_ = -1;
            discard();
            return false;
        }
        fd_ = -1;
        if (::rename(path_.c_str(), destination_.c_str()) != 0) {
            error_ = std::strerror(errno);
            discard();
            return false;
        }
        committed_ = true;
        return true;
    }

    // Setting committed_ makes later calls, including the destructor's, do nothing.
    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
        committed_ = true;  // nothing left to remove
    }

  private:
    std::filesystem::path destination_;
    std::filesystem::path path_;
    int fd_ = -1;
    bool committed_ = false;
    std::string error_;
};

// ---- libcurl transfer ----

struct Transfer {
    // One Transfer is given to both callbacks through their user pointer.
    const Curl* api = nullptr;
    CURL* curl = nullptr;
    URLResponse response;
    PartFile* file = nullptr;  // set for downloads: 2xx bodies go there
    bool writeFailed = false;
    std::uint64_t maxBodyBytes = 0;  // 0: no limit
    std::uint64_t received = 0;      // body bytes of the current response
    bool tooLarge = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    const std::string line(data, length);
    // The header callback sees every response in a redirect chain or after a 100 Continue.
    // Clearing at each status line leaves the final response's headers, and received restarts its
    // count.
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line: a redirect hop or an interim response ended; forget its headers.
        transfer.response.headers.clear();
        transfer.received = 0;
        return length;
    }
    const auto colon = line.find(':');
    // Lines without a name, such as the blank line ending the headers, are skipped; a repeated
    // header keeps its last value.
    if (colon == std::string::npos || colon == 0) return length;
    transfer.response.headers[lowercase(trim(line.substr(0, colon)))] =
        trim(line.substr(colon + 1));
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    // Counted before the check. With maxBodyBytes 1000, chunks of 600 and 600 reach 1200 and end
    // the transfer on the second chunk.
    transfer.received += length;
    if (transfer.maxBodyBytes > 0 && transfer.received > transfer.maxBodyBytes) {
        transfer.tooLarge = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    long status = 0;
    // The status is read per chunk, so a download's file receives only a 2xx body, while an error
    // page or redirect body stays in memory for the caller.
    transfer.api->easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.file != nullptr && status >= 200 && status < 300) {
        if (!transfer.file->write(data, length)) {
            transfer.writeFailed = true;
            return 0;  // aborts the transfer with CURLE_WRITE_ERROR
        }
    } else {
        transfer.response.body.append(data, length);
    }
    return length;
}

long clampMillis(std::chrono::milliseconds ms) {
    // 0 means "no limit" to libcurl; every transfer here has one.
    return static_cast<long>(std::max<std::chrono::milliseconds::rep>(ms.count(), 1));
}

// Works in order: validate, load libcurl, set options, build headers, then perform and interpret
// the outcome.
URLResult perform(const URLRequest& request, PartFile* file) {
    URLResult result;
    if (auto invalid = validate(request)) {
        result.error = std::move(invalid);
        return result;
    }
    std::string problem;
    const Curl* api = loadedCurl(problem);
    if (api == nullptr) {
        result.error =
            makeError(URLErrorKind::Other, "cannot load the network library: " + problem);
        return result;
    }
    // Owning the handle with easy_cleanup frees it on every return below.
    std::unique_ptr<CURL, void (*)(CURL*)> curl(api->easy_init(), api->easy_cleanup);
    if (!curl) {
        result.error = makeError(URLErrorKind::Other, "cannot create an HTTP session");
        return result;
    }
    Transfer transfer;
    transfer.api = api;
    transfer.curl = curl.get();
    transfer.file = file;
    transfer.maxBodyBytes = request.maxBodyBytes;
    // Must stay alive until easy_perform returns, since libcurl writes its detail text here.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CURL* c = curl.get();
    api->easy_setopt(c, CURLOPT_URL, request.url.c_str());
    api->easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps libcurl from using signals for its time-outs, which is needed when transfers run on
    // several threads.
    api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(c, CURLOPT_TIMEOUT_MS, clampMillis(request.timeout));
    api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, clampMillis(request.connectTimeout));
    api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    api->easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Only the web: neither the URL nor a redirect may reach local files or other schemes.
    api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                     request.redirectsHttpsOnly ? "https" : "http,https");
    if (request.stallTimeout.count() > 0) {
        // Rounds up to whole seconds, so 1500 ms gives 2 s and 1 ms gives 1 s. The transfer ends
        // once fewer than 1 byte per second arrives for that long.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(request.stallTimeout).count();
        api->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        api->easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<long long>(1, seconds)));
    }
    if (request.maxBodyBytes > 0) {
        // An answer that announces more is refused before its body is read.
        api->easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.maxBodyBytes));
    }
    api->easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    api->easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    api->easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    api->easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    // HEAD asks for no body, and GET without a body is a plain GET. Any other method, GET with a
    // body included, sends the body, with the method named unless it is POST. The body is passed
    // by pointer, so request.body must stay unchanged until easy_perform returns.
    if (request.method == "HEAD") {
        api->easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && request.body.empty()) {
        api->easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        api->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        api->easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        if (request.method != "POST") {
            api->easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }

    // Owns the header list, so it is freed on every return, after easy_perform has used it.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, api->slist_free_all);
    // The list grows in place; the pointer returned stands for the whole list.
    auto append = [&headers, api](const std::string& line) {
        curl_slist* appended = api->slist_append(headers.get(), line.c_str());
        if (appended == nullptr) return false;
        // release comes first so reset does not free the old head, which is now part of the
        // appended list.
        headers.release();
        headers.reset(appended);
        return true;
    };
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        // Compared case-insensitively, so a caller's "EXPECT" header keeps its own value and no
        // empty one is added.
        hasExpect = hasExpect || lowercase(name) == "expect";
        // "Name;" sends a header with an empty value ("Name:" would remove it).
        if (!append(value.empty() ? name + ";" : name + ": " + value)) {
            result.error = makeError(URLErrorKind::Other, "out of memory");
            return result;
        }
    }
    // No "Expect: 100-continue" round trip before a large body.
    if (!hasExpect) append("Expect:");
    api->easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = api->easy_perform(c);
    if (code != CURLE_OK) {
        // Both a limit passed in onBody and libcurl's own file-size refusal come back as failures,
        // so they are checked first. A file write failure comes next, and only the rest go through
        // classify.
        if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            result.error = tooLargeError(request.maxBodyBytes);
        } else if (transfer.writeFailed && file != nullptr) {
            result.error = makeError(URLErrorKind::Other, "cannot write " + file->path().string() +
                                                              ": " + file->error());
        } else {
            result.error = classify(*api, code, errorBuffer);
            long redirects = 0;
            api->easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
            if (code == CURLE_TOO_MANY_REDIRECTS) {
                result.error->redirectRefused = URLRedirectRefusal::TooMany;
            } else if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
                result.error->redirectRefused = URLRedirectRefusal::Protocol;
            }
        }
        return result;
    }
    // The status of the final response in the chain.
    api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    result.response = std::move(transfer.response);
    return result;
}

// A blocking request of either kind: a local file or a transfer over the web.
URLResult load(const URLRequest& request) {
    // The "file:" scheme is handled here because perform allows only http and https.
    return isFileURL(request.url) ? readFileURL(request.url, request.maxBodyBytes)
                                  : perform(request, nullptr);
}

}  // namespace

std::optional<std::string> URLResponse::header(const std::string& name) const {
    // Stored names are lower case, so lookups ignore the case of `name`.
    const auto it = headers.find(lowercase(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

URLLoader& URLLoader::shared() {
    // Created once and never deleted.
    static auto* loader = new URLLoader;
    return *loader;
}

URLResult URLLoader::send(const URLRequest& request) {
    return load(request);
}

void URLLoader::sendAsync(URLRequest request, Queue& queue, std::function<void(URLResult)> done) {
    // Kept by pointer, so the queue must outlive the request.
    Queue* target = &queue;
    globalQueue().async([request = std::move(request), target, done = std::move(done)]() mutable {
        // Runs on the global queue. The result is then moved to `target`, and an empty `done` is
        // simply not called.
        URLResult result = load(request);
        target->async([done = std::move(done), result = std::move(result)]() mutable {
            if (done) done(std::move(result));
        });
    });
}

URLResult URLLoader::download(const URLRequest& request, const std::filesystem::path& destination) {
    // The part file is created first, so a folder that cannot be written fails before any network
    // traffic.
    PartFile file(destination);
    if (!file.isOpen()) {
        URLResult result;
        result.error =
            makeError(URLErrorKind::Other,
                      "cannot create a file beside " + destination.string() + ": " + file.error());
        return result;
    }
    URLResult result;
    if (isFileURL(request.url)) {
        // A local file is read whole into memory and then written to the part file. Its body is
        // cleared, so a successful download returns no bytes.
        result = readFileURL(request.url, request.maxBodyBytes);
        if (!result.error &&
            !file.write(result.response.body.data(), result.response.body.size())) {
            result.error = makeError(URLErrorKind::Other,
                                     "cannot write " + file.path().string() + ": " + file.error());
        }
        result.response.body.clear();
    } else {
        result = perform(request, &file);
    }
    // An error or a status outside 2xx returns here; the destructor of `file` removes the part
    // file, leaving the destination untouched.
    if (result.error || result.response.status < 200 || result.response.status >= 300) {
        return result;  // the part file is removed with `file`
    }
    // Only now is the destination replaced; if the flush or rename fails, the part file is
    // removed.
    if (!file.commit()) {
        result.error = makeError(URLErrorKind::Other,
                                 "cannot store " + destination.string() + ": " + file.error());
    }
    return result;
}

}  // namespace platform
