/*
 * Plays the browser against a listener on the loopback address, over a plain blocking socket. open
 * takes a full address apart and hands port and target to get, which builds the request for send.
 * send returns only when the connection ends, so the listener has to be served by another thread.
 */
#include "tests/auth/BrowserStandIn.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::testing {

std::optional<std::string> BrowserStandIn::send(std::uint16_t port, const std::vector<std::string>& pieces) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return std::nullopt;
    }
    for (const auto& piece : pieces) {
        std::size_t sent = 0;
        // send may accept only part of a piece, so the rest is offered again from where it
        // stopped.
        while (sent < piece.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // would end the whole test program. After an error the answer is still read.
            const ssize_t count = ::send(socket, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(count);
        }
    }
    // Done sending, as a browser that gave up on its request would be.
    ::shutdown(socket, SHUT_WR);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        // Zero means the listener closed the connection and a negative count means an error. Both
        // end the answer, and whatever arrived before is returned.
        if (count <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(socket);
    return answer;
}

std::optional<std::string> BrowserStandIn::get(std::uint16_t port, const std::string& target) {
    return send(port,
                {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"});
}

std::optional<std::string> BrowserStandIn::open(const std::string& url) {
    const std::string prefix = "http://127.0.0.1:";
    EXPECT_TRUE(url.starts_with(prefix)) << url;
    const auto pathStart = url.find_first_of("/?", prefix.size());
    const auto port =
        static_cast<std::uint16_t>(std::stoi(url.substr(prefix.size(), pathStart - prefix.size())));
    std::string target = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    if (target.front() == '?') {
        target.insert(0, "/");
    }
    return get(port, target);
}

std::string BrowserStandIn::body(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    if (end == std::string::npos) {
        ADD_FAILURE() << "not an HTTP answer: " << answer.substr(0, 200);
        return {};
    }
    const std::string head = answer.substr(0, end);
    const std::string content = answer.substr(end + 4);
    const std::string lengthName = "Content-Length: ";
    const auto length = head.find(lengthName);
    EXPECT_NE(length, std::string::npos);
    if (length != std::string::npos) {
        // stoul stops at the line end after the digits, so later headers do not disturb the
        // number.
        EXPECT_EQ(std::stoul(head.substr(length + lengthName.size())), content.size());
    }
    return content;
}

} // namespace corvane::testing
