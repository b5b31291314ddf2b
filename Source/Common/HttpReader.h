#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

// Reads web addresses for the store catalogue over libcurl, within an address policy and fixed
// limits. Every address, the first and each redirect target, is checked before it is requested;
// a read stops as soon as it is cancelled, runs past its size cap or stalls.
namespace HttpReader
{
struct AddressPolicy
{
    // Hosts that may be read: each one itself or any sub-domain of it. Empty entries allow nothing.
    juce::StringArray hosts;
    // For tests only: plain http to the loopback address 127.0.0.1 (with any port) is allowed as
    // well when "127.0.0.1" is among the hosts. Off in the product.
    bool allowLoopbackHttp = false;
};

struct Limits
{
    size_t maxBytes = 2 * 1024 * 1024;
    int connectTimeoutMs = 10000;
    // A read that receives nothing for this long ends.
    int stallTimeoutMs = 10000;
    // A read that takes longer than this in all ends, however slowly data trickles in.
    int totalTimeoutMs = 60000;
    int maxRedirects = 5;
};

// True when the address is an https address (or a test's loopback http address) of an allowed
// host, with no user name or password in it.
bool isAllowed(const juce::String& address, const AddressPolicy& policy);

// The scheme, host and port of an address as "scheme://host[:port]" (the port only when it is not
// the scheme's default), lower-cased; empty for an address that does not parse.
juce::String originOf(const juce::String& address);

// The body of a GET request (any status), following at most limits.maxRedirects redirects, each to an
// allowed address. Nothing when the address or a redirect is refused, the connection fails or times
// out, the body is larger than the cap, or cancelled becomes true.
std::optional<juce::MemoryBlock> read(const juce::String& address, const AddressPolicy& policy,
                                      const Limits& limits, const std::atomic<bool>& cancelled);
} // namespace HttpReader
