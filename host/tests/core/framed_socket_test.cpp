/*
 * Sends frames through real connected Unix stream sockets and checks what the other end receives.
 * On the wire a frame is a four-byte length, lowest byte first, followed by the payload. Some
 * tests use a FramedSocket at both ends; others write raw bytes at one end to control exactly how
 * a frame is split or what length it announces.
 */
#include "command_bridge/framed_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace orvel::command_bridge {
namespace {

// 1048576 bytes, which leaves room for the 700000-byte payload used below.
constexpr std::size_t largest = 1U << 20U;

// Two connected ends; each side owns its descriptor.
struct SocketPair {
    std::unique_ptr<FramedSocket> near;
    std::unique_ptr<FramedSocket> far;
    // A plain copy of the number that far owns. It must not be closed separately, and it is valid
    // only while far lives.
    int far_descriptor = -1;
};

SocketPair connected(std::size_t largest_frame = largest) {
    std::array<int, 2> ends{-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    return {.near = std::make_unique<FramedSocket>(ends[0], largest_frame),
            .far = std::make_unique<FramedSocket>(ends[1], largest_frame),
            .far_descriptor = ends[1]};
}

// Receives until `count` frames came, sending what the sender still holds in
// between, as the main loop would when the socket turns writable.
std::vector<std::string> pass_frames(FramedSocket& sender, FramedSocket& receiver,
                                     std::size_t count) {
    std::vector<std::string> frames;
    // The round limit turns a stalled transfer into a short list that the caller's comparison
    // reports, instead of a test that hangs.
    for (int round = 0; round < 10'000 && frames.size() < count; ++round) {
        EXPECT_TRUE(sender.send_pending().ok());
        auto received = receiver.receive();
        EXPECT_TRUE(received.ok());
        if (!received.ok()) {
            break;
        }
        for (auto& frame : received.value().frames) {
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

TEST(FramedSocket, FramesArriveWholeAndInOrder) {
    const std::string large(700'000, 'x');  // more than the socket's buffer takes at once
    const std::vector<std::vector<std::string>> cases = {
        {""},
        {"one"},
        {"first", "", "third"},
        {large, "after the large one"},
    };
    for (const auto& payloads : cases) {
        auto pair = connected();
        // All payloads are sent before anything is received, so send must succeed even when part
        // of the data has to stay pending in the sender.
        for (const auto& payload : payloads) {
            ASSERT_TRUE(pair.near->send(payload).ok());
        }
        EXPECT_EQ(pass_frames(*pair.near, *pair.far, payloads.size()), payloads);
        EXPECT_FALSE(pair.near->has_pending());
    }
}

TEST(FramedSocket, AFrameCutShortWaitsForTheRest) {
    std::array<int, 2> ends{-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    FramedSocket receiver(ends[0], largest);
    // Five bytes of payload, the length itself arriving in two pieces.
    const std::string bytes("\x05\x00\x00\x00hello", 9);
    // Nine bytes go in one at a time. Indexes 0 to 7 must yield no frame and no error, and index 8
    // completes "hello".
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        ASSERT_EQ(::write(ends[1], &bytes[index], 1), 1);
        auto received = receiver.receive();
        ASSERT_TRUE(received.ok());
        const bool last = index + 1 == bytes.size();
        EXPECT_EQ(received.value().frames.size(), last ? 1U : 0U) << "after byte " << index;
        if (last) {
            EXPECT_EQ(received.value().frames.front(), "hello");
        }
    }
    ::close(ends[1]);
}

// A peer announcing a huge frame must not make the receiver wait for, and
// reserve, that much memory.
TEST(FramedSocket, AFrameLargerThanAllowedEndsTheStream) {
    std::array<int, 2> ends{-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    FramedSocket receiver(ends[0], 16);
    // 0x11 is 17, one above the limit of 16. No payload follows, so the refusal must come from the
    // length alone.
    const std::string header("\x11\x00\x00\x00", 4);
    ASSERT_EQ(::write(ends[1], header.data(), header.size()), 4);
    const auto received = receiver.receive();
    ASSERT_FALSE(received.ok());
    EXPECT_EQ(received.error().message, "a frame of 17 bytes is larger than the 16 allowed");

    FramedSocket sender(ends[1], 16);
    EXPECT_EQ(sender.send(std::string(17, 'x')).error().message,
              "a frame of 17 bytes is larger than the 16 allowed");
}

TEST(FramedSocket, FramesSentBeforeThePeerClosedStillArrive) {
    auto pair = connected();
    {
        // The duplicate gives this socket a descriptor of its own to close at the end of the
        // block, while far still holds the original.
        FramedSocket closing(::dup(pair.far_descriptor), largest);
        ASSERT_TRUE(closing.send("last words").ok());
    }
    // The stream ends only once both descriptors of this end are closed. A single receive must
    // then report the frame as well as the close.
    pair.far.reset();
    const auto received = pair.near->receive();
    ASSERT_TRUE(received.ok());
    EXPECT_EQ(received.value().frames, std::vector<std::string>{"last words"});
    EXPECT_TRUE(received.value().closed);
}

}  // namespace
}  // namespace orvel::command_bridge
