/*
 * Fetches a body with libcurl, one request per loop pass: read checks the current address with
 * isAllowed, sets up a fresh handle and Transfer, and lets the write and progress callbacks end
 * the request early. A redirect only replaces the current address, so the next pass checks it just
 * like the first. isAllowed and originOf both rest on parseAddress, which leaves the splitting to
 * curl's own URL parser.
 */
#include "Common/HttpReader.h"

#include "td_base/UntrustedXml.h"

#include <cstring>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace HttpReader
{
namespace
{
struct ParsedAddress
{
    juce::String scheme;
    juce::String host;
    juce::String port; // empty for the scheme's default
    bool hasCredentials = false;
};

std::optional<ParsedAddress> parseAddress(const juce::String& address)
{
    if (address.isEmpty() || address.length() > 4096)
        return std::nullopt;
    for (auto c : address)
        if (c <= 0x20 || c == 0x7f)
            return std::nullopt;

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (url == nullptr || curl_url_set(url.get(), CURLUPART_URL, address.toRawUTF8(), 0) != CURLUE_OK)
        return std::nullopt;

    auto part = [&](CURLUPart which) -> std::optional<juce::String>
    {
        // curl allocates this text, so it has to go back through curl_free, also when it is not
        // valid UTF-8 and no value is made from it.
        char* text = nullptr;
        if (curl_url_get(url.get(), which, &text, 0) != CURLUE_OK || text == nullptr)
            return std::nullopt;
        // curl decodes percent escapes in parts such as the host: what is not whole UTF-8 is no
        // address part (the string class would read past its end).
        std::optional<juce::String> value;
        if (UntrustedXml::isValidUtf8(text, std::strlen(text)))
            value = juce::String::fromUTF8(text);
        curl_free(text);
        return value;
    };

    ParsedAddress parsed;
    const auto scheme = part(CURLUPART_SCHEME);
    const auto host = part(CURLUPART_HOST);
    if (!scheme || !host || host->isEmpty())
        return std::nullopt;
    parsed.scheme = scheme->toLowerCase();
    parsed.host = host->toLowerCase();
    parsed.port = part(CURLUPART_PORT).value_or(juce::String());
    parsed.hasCredentials = part(CURLUPART_USER).has_value() || part(CURLUPART_PASSWORD).has_value();
    return parsed;
}

bool hostMatches(const juce::String& host, const juce::String& allowed)
{
    const auto wanted = allowed.trim().toLowerCase();
    // Without this an empty entry would leave the bare suffix ".", which matches a host written
    // with a trailing dot.
    if (wanted.isEmpty())
        return false;
    // The dot keeps look-alike names out: for "example.com", "cdn.example.com" matches and
    // "badexample.com" does not.
    return host == wanted || host.endsWith("." + wanted);
}

void initialiseCurlOnce()
{
    // Reads may start on several threads at once; the later ones wait here until curl's global
    // set-up has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request's state, reached by both callbacks through curl's user pointer. It is made anew for
// each redirect, so the size cap applies to each body by itself.
struct Transfer
{
    juce::MemoryBlock body;
    size_t maxBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool>* cancelled = nullptr;
};

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const auto bytes = size * count;
    // Checked before appending, so the body never grows past the cap: with a cap of 10 and 8 bytes
    // held, a chunk of 3 is refused whole.
    if (transfer.cancelled->load() || transfer.body.getSize() + bytes > transfer.maxBytes)
    {
        transfer.tooLarge = !transfer.cancelled->load();
        return 0; // ends the transfer with a write error
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// curl calls this even while no data arrives, so a cancelled read need not wait for the next
// chunk. A non-zero result aborts the transfer.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(user)->cancelled->load() ? 1 : 0;
}
} // namespace

bool isAllowed(const juce::String& address, const AddressPolicy& policy)
{
    const auto parsed = parseAddress(address);
    if (!parsed || parsed->hasCredentials)
        return false;

    // The host is compared exactly rather than through hostMatches, so neither "localhost" nor a
    // sub-domain passes over plain http.
    if (parsed->scheme == "http")
        return policy.allowLoopbackHttp && parsed->host == "127.0.0.1" && policy.hosts.contains("127.0.0.1");
    if (parsed->scheme != "https")
        return false;

    for (const auto& host : policy.hosts)
        if (hostMatches(parsed->host, host))
            return true;
    return false;
}

juce::String originOf(const juce::String& address)
{
    const auto parsed = parseAddress(address);
    if (!parsed)
        return {};
    const bool defaultPort = parsed->port.isEmpty() || (parsed->scheme == "https" && parsed->port == "443") ||
                             (parsed->scheme == "http" && parsed->port == "80");
    return parsed->scheme + "://" + parsed->host + (defaultPort ? juce::String() : ":" + parsed->port);
}

std::optional<juce::MemoryBlock> read(const juce::String& address, const AddressPolicy& policy,
                                      const Limits& limits, const std::atomic<bool>& cancelled)
{
    initialiseCurlOnce();

    auto current = address;
    // The first request is hop 0, so a limit of 5 allows six requests; if the sixth answer is a
    // redirect too, the loop ends with nothing.
    for (int hop = 0; hop <= limits.maxRedirects; ++hop)
    {
        if (cancelled.load() || !isAllowed(current, policy))
            return std::nullopt;

        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        if (curl == nullptr)
            return std::nullopt;

        Transfer transfer;
        transfer.maxBytes = limits.maxBytes;
        transfer.cancelled = &cancelled;

        auto* handle = curl.get();
        curl_easy_setopt(handle, CURLOPT_URL, current.toRawUTF8());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, one checked address at a time.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps curl from using signals for its timeouts, which would disturb a process with
        // several threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeoutMs));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // curl takes whole seconds: 10000 ms gives 10, and 500 ms is raised to 1, because 0 would
        // switch the stall check off.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max(1, limits.stallTimeoutMs / 1000)));
        // Refuses a body whose announced length is over the cap; writeBody counts the bytes for
        // answers that announce none.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        // curl calls the progress function only when this option is off, and cancelling during a
        // silent connection depends on it.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "VARO Studio");
        // No proxy from the environment for the loopback test server.
        if (policy.allowLoopbackHttp)
            curl_easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1");

        if (curl_easy_perform(handle) != CURLE_OK || cancelled.load() || transfer.tooLarge)
            return std::nullopt;

        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status < 400)
        {
            char* target = nullptr;
            // A 3xx answer that names no target, such as 304, ends the read with nothing.
            if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || target == nullptr)
                return std::nullopt;
            // curl has already made a relative target absolute. It is copied here because the text
            // belongs to the handle, which is freed when this pass ends.
            current = juce::String::fromUTF8(target);
            continue;
        }
        return std::move(transfer.body);
    }
    return std::nullopt;
}
} // namespace HttpReader
