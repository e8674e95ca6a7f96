#pragma once

#include <glib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "command_bridge/framed_socket.h"

namespace orvel::platform {

// A framed socket watched by the main loop of the thread that made it. Each
// whole frame that arrives goes to `on_frame`; frames sent while the socket
// is full wait and leave as it drains. A failure, a frame too large or the
// other end closing ends the channel for good: it stops watching, and `send`
// refuses from then on, so its owner falls back to another way.
class FramedChannel {
  public:
    using FrameHandler = std::function<void(std::string_view frame)>;
    // Told once, with the reason, when the channel ends.
    using EndHandler = std::function<void(const std::string& reason)>;

    FramedChannel(int descriptor, std::size_t largest_frame, FrameHandler on_frame,
                  EndHandler on_end = {});
    ~FramedChannel();
    FramedChannel(const FramedChannel&) = delete;
    FramedChannel& operator=(const FramedChannel&) = delete;
    FramedChannel(FramedChannel&&) = delete;
    FramedChannel& operator=(FramedChannel&&) = delete;

    // False when the frame could not be queued: the channel has ended, or
    // the frame is larger than a frame may be.
    bool send(std::string_view frame);

    [[nodiscard]] bool usable() const { return m_usable; }

    // For an owner whose handler needs the channel made first.
    void set_frame_handler(FrameHandler on_frame) { m_on_frame = std::move(on_frame); }

  private:
    static gboolean on_readable(gint descriptor, GIOCondition condition, gpointer self);
    static gboolean on_writable(gint descriptor, GIOCondition condition, gpointer self);
    void watch_writes();
    void end(const std::string& reason);

    command_bridge::FramedSocket m_socket;
    std::size_t m_largest_frame;
    FrameHandler m_on_frame;
    EndHandler m_on_end;
    bool m_usable = true;
    guint m_read_watch = 0;
    guint m_write_watch = 0;
};

}  // namespace orvel::platform
