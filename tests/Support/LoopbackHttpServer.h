#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VARO::Test
{
// A small HTTP/1.0 server on 127.0.0.1 (a free port) that a test starts and stops itself. Each path
// answers with a fixed response, or accepts the request and never answers. It records every path
// requested, in order.
class LoopbackHttpServer
{
public:
    struct Response
    {
        int status = 200;
        std::string contentType = "text/html";
        std::string body;
        std::string location;       // a redirect's target
        bool neverAnswer = false;   // keeps the connection open and silent until the server stops
        size_t repeatBodyBytes = 0; // a huge body: the body repeated until this many bytes are sent
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    void serve(const std::string& path, Response response);
    void serve(const std::string& path, const std::string& body,
               const std::string& contentType = "text/html");

    int getPort() const { return port; }
    // "http://127.0.0.1:<port>"
    juce::String origin() const;
    juce::String url(const std::string& path) const { return origin() + juce::String(path); }

    std::vector<std::string> requestedPaths() const;
    int timesRequested(const std::string& path) const;

private:
    void run();
    void answer(int connection);

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::map<std::string, Response> responses;
    std::vector<std::string> requests;
    std::vector<int> silentConnections;
    std::thread thread;
};
} // namespace VARO::Test
