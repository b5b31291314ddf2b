/*
 * Answers HTTP requests on the loopback address with responses a test has registered by path. One
 * thread accepts a connection, reads the request head, records the path, sends the response and
 * closes, so connections are handled one after another. The test's thread and the server's thread
 * share the response map and the request list under one mutex. A response marked neverAnswer
 * leaves its connection open and silent until the server is destroyed.
 */
#include "Support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace VARO::Test
{
LoopbackHttpServer::LoopbackHttpServer()
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 64) != 0)
        throw std::runtime_error("bind");
    // Port 0 lets the system pick a free port, which can be read back only after bind(). The
    // socket listens before the thread starts, so an early client waits in the queue.
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    thread = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The flag is set before shutdown() wakes the blocked accept, so the loop sees it and returns.
    // The listener is closed only after the join, when the thread can no longer use its number.
    stopping = true;
    ::shutdown(listener, SHUT_RDWR);
    thread.join();
    ::close(listener);
    for (auto connection : silentConnections)
        ::close(connection);
}

void LoopbackHttpServer::serve(const std::string& path, Response response)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // A second response for the same path replaces the first.
    responses[path] = std::move(response);
}

void LoopbackHttpServer::serve(const std::string& path, const std::string& body,
                               const std::string& contentType)
{
    Response response;
    response.body = body;
    response.contentType = contentType;
    serve(path, std::move(response));
}

juce::String LoopbackHttpServer::origin() const
{
    return "http://127.0.0.1:" + juce::String(port);
}

std::vector<std::string> LoopbackHttpServer::requestedPaths() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

int LoopbackHttpServer::timesRequested(const std::string& path) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Compares whole request targets, query included: a request for "/a?x=1" does not count for
    // "/a".
    return static_cast<int>(std::count(requests.begin(), requests.end(), path));
}

void LoopbackHttpServer::run()
{
    while (!stopping)
    {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
        {
            if (stopping)
                return;
            continue;
        }
        answer(connection);
    }
}

void LoopbackHttpServer::answer(int connection)
{
    // The request line and headers; our clients send them at once.
    std::string request;
    char buffer[4096];
    // The whole text is searched each time because the blank line may be split between two reads.
    // A closed connection or 30 seconds without data ends the reading, and what has arrived is
    // still parsed.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536)
    {
        pollfd descriptor{connection, POLLIN, 0};
        if (::poll(&descriptor, 1, 30000) <= 0)
            break;
        const auto received = ::recv(connection, buffer, sizeof(buffer), 0);
        if (received <= 0)
            break;
        request.append(buffer, static_cast<size_t>(received));
    }

    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives "/a?x=1". A line without
    // two spaces gives an empty path.
    const auto firstSpace = request.find(' ');
    const auto secondSpace = request.find(' ', firstSpace + 1);
    const auto path = firstSpace == std::string::npos || secondSpace == std::string::npos
                          ? std::string()
                          : request.substr(firstSpace + 1, secondSpace - firstSpace - 1);

    Response response;
    bool found = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Recorded before anything is sent, so a client that has its answer finds its request
        // listed, even one that got a 404.
        requests.push_back(path);
        const auto pathOnly = path.substr(0, path.find('?'));
        if (const auto entry = responses.find(pathOnly); entry != responses.end())
        {
            // Copied so that the lock is not held while sending.
            response = entry->second;
            found = true;
        }
        if (found && response.neverAnswer)
        {
            // The list now owns the connection, and the destructor closes it.
            silentConnections.push_back(connection);
            return;
        }
    }
    if (!found)
    {
        response.status = 404;
        response.body = "not found";
    }

    const auto bodySize = std::max(response.body.size(), response.repeatBodyBytes);
    std::string head = "HTTP/1.0 " + std::to_string(response.status) +
                       " X\r\nContent-Type: " + response.contentType +
                       "\r\nContent-Length: " + std::to_string(bodySize) +
                       "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n";
    if (!response.location.empty())
        head += "Location: " + response.location + "\r\n";
    head += "\r\n";

    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
    // hung up into an error return instead of a signal that would end the test program.
    auto sendAll = [&](const char* data, size_t size)
    {
        while (size > 0 && !stopping)
        {
            const auto sent = ::send(connection, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return size == 0;
    };
    if (sendAll(head.data(), head.size()))
    {
        if (response.repeatBodyBytes == 0)
            sendAll(response.body.data(), response.body.size());
        else
            for (size_t sent = 0; sent < bodySize;)
            {
                // A body of 4 bytes repeated to 10 goes out as 4, 4 and 2. An empty body gives a
                // chunk of 0, which would loop for ever without the break.
                const auto chunk = std::min(response.body.size(), bodySize - sent);
                if (chunk == 0 || !sendAll(response.body.data(), chunk))
                    break;
                sent += chunk;
            }
    }
    ::close(connection);
}
} // namespace VARO::Test
