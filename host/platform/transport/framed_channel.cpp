/*
 * Joins a framed socket to the GLib main loop through two watches: a read watch held for the
 * channel's whole life, and a write watch that exists only while unsent data is queued. Incoming
 * data goes from the read watch to the frame handler. Socket failures and the peer's close all
 * lead to end(), which runs once. A watch id of zero means no source is installed, and each path
 * that removes a source keeps to that.
 */
#include "transport/framed_channel.h"

#include <glib-unix.h>

#include <utility>

namespace orvel::platform {

FramedChannel::FramedChannel(int descriptor, std::size_t largest_frame, FrameHandler on_frame,
                             EndHandler on_end)
    : m_socket(descriptor, largest_frame),
      m_largest_frame(largest_frame),
      m_on_frame(std::move(on_frame)),
      m_on_end(std::move(on_end)),
      m_read_watch(g_unix_fd_add(descriptor,
                                 static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                 &FramedChannel::on_readable, this)) {}

FramedChannel::~FramedChannel() {
    if (m_read_watch != 0) {
        g_source_remove(m_read_watch);
    }
    if (m_write_watch != 0) {
        g_source_remove(m_write_watch);
    }
}

bool FramedChannel::send(std::string_view frame) {
    // An oversized frame is refused without ending the channel, so a smaller one can still follow.
    if (!m_usable || frame.size() > m_largest_frame) {
        return false;
    }
    if (auto sent = m_socket.send(frame); !sent.ok()) {
        // The end handler runs inside this call, before the sender sees false.
        end(sent.error().message);
        return false;
    }
    watch_writes();
    return true;
}

void FramedChannel::watch_writes() {
    // A socket with room is always ready for writing, so a permanent watch would keep the loop
    // spinning.
    if (m_socket.has_pending() && m_write_watch == 0) {
        m_write_watch =
            g_unix_fd_add(m_socket.descriptor(), G_IO_OUT, &FramedChannel::on_writable, this);
    }
}

gboolean FramedChannel::on_readable(gint /*descriptor*/, GIOCondition /*condition*/,
                                    gpointer self) {
    auto* channel = static_cast<FramedChannel*>(self);
    auto received = channel->m_socket.receive();
    if (!received.ok()) {
        // Returning G_SOURCE_REMOVE drops this source, so its id is cleared first and end()
        // doesn't remove it too.
        channel->m_read_watch = 0;
        channel->end(received.error().message);
        return G_SOURCE_REMOVE;
    }
    // Frames that arrived together with the close are delivered before the channel ends.
    for (const auto& frame : received.value().frames) {
        if (channel->m_on_frame) {
            channel->m_on_frame(frame);
        }
    }
    if (received.value().closed) {
        channel->m_read_watch = 0;
        channel->end("the other end closed the channel");
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean FramedChannel::on_writable(gint /*descriptor*/, GIOCondition /*condition*/,
                                    gpointer self) {
    auto* channel = static_cast<FramedChannel*>(self);
    if (auto sent = channel->m_socket.send_pending(); !sent.ok()) {
        channel->m_write_watch = 0;
        channel->end(sent.error().message);
        return G_SOURCE_REMOVE;
    }
    if (channel->m_socket.has_pending()) {
        return G_SOURCE_CONTINUE;
    }
    channel->m_write_watch = 0;
    return G_SOURCE_REMOVE;
}

// The owner sees the channel unusable from now on and carries on without it.
void FramedChannel::end(const std::string& reason) {
    if (!m_usable) {
        return;
    }
    // Cleared before the handler runs, so a send from within it returns false and cannot end the
    // channel again. The handler must leave the channel alive, as the watches are still removed
    // afterwards.
    m_usable = false;
    if (m_on_end) {
        m_on_end(reason);
    }
    if (m_read_watch != 0) {
        g_source_remove(m_read_watch);
        m_read_watch = 0;
    }
    if (m_write_watch != 0) {
        g_source_remove(m_write_watch);
        m_write_watch = 0;
    }
}

}  // namespace orvel::platform
