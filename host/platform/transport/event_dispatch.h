#pragma once

#include <webkit2/webkit2.h>

#include <mutex>
#include <string>
#include <vector>

#include "command_bridge/event_batch.h"
#include "command_bridge/event_hub.h"
#include "system/glib_handle.h"
#include "window/window_registry.h"

namespace orvel::platform {

// Carries host events into the pages: deliveries from any thread are queued,
// and the main thread sends them to each page in batches, as messages that
// the app's web-process extension hands to the page's runtime (only in a
// document of the app's own). While a batch is still on its way, new
// deliveries wait and go in the next one, so a burst of events costs few
// messages and the page is never flooded.
class EventDispatcher {
  public:
    explicit EventDispatcher(const WindowRegistry& windows);
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;
    EventDispatcher(EventDispatcher&&) = delete;
    EventDispatcher& operator=(EventDispatcher&&) = delete;
    ~EventDispatcher();

    // The event hub's sink; safe from any thread.
    void enqueue(std::vector<command_bridge::EventDelivery> deliveries);

    // Drops what still waits for the web view labelled `label`: its document
    // is gone.
    void drop(const std::string& label);

  private:
    void flush();
    void send(WebKitWebView* web_view, const command_bridge::EventBatch& batch);
    static void on_delivered(GObject* web_view, GAsyncResult* result, gpointer self);

    const WindowRegistry& m_windows;
    GlibHandle<GCancellable> m_cancellable;
    std::mutex m_mutex;
    std::vector<command_bridge::EventDelivery> m_pending;
    bool m_flush_scheduled = false;
    int m_in_flight = 0;  // Main thread only.
};

}  // namespace orvel::platform
