#pragma once

#include <webkit2/webkit2.h>

#include <mutex>
#include <string>
#include <vector>

#include "bridge/event_hub.hpp"
#include "platform/glib_handle.hpp"
#include "platform/window_registry.hpp"

namespace orvel::platform {

// Carries host events into the pages: deliveries from any thread are queued,
// and the main thread hands them to each page in batches by evaluating the
// page's dispatcher in its main world. While a batch is still being
// evaluated, new deliveries wait and go in the next one, so a burst of events
// costs few evaluations and the page is never flooded.
class EventDispatcher {
  public:
    EventDispatcher(const WindowRegistry& windows, std::string page_origin);
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;
    EventDispatcher(EventDispatcher&&) = delete;
    EventDispatcher& operator=(EventDispatcher&&) = delete;
    ~EventDispatcher();

    // The event hub's sink; safe from any thread.
    void enqueue(std::vector<bridge::EventDelivery> deliveries);

    // Drops what still waits for the web view labelled `label`: its document
    // is gone.
    void drop(const std::string& label);

  private:
    void flush();
    void evaluate(WebKitWebView* web_view, const std::string& script);
    static void on_evaluated(GObject* web_view, GAsyncResult* result, gpointer self);

    const WindowRegistry& m_windows;
    std::string m_page_origin;
    GlibHandle<GCancellable> m_cancellable;
    std::mutex m_mutex;
    std::vector<bridge::EventDelivery> m_pending;
    bool m_flush_scheduled = false;
    int m_in_flight = 0;  // Main thread only.
};

// The script that hands `deliveries` to the page's dispatcher. It runs only in
// a document of `page_origin`: if the web view has meanwhile navigated to
// another origin, that page learns nothing of the events.
std::string delivery_script(const std::vector<bridge::EventDelivery>& deliveries,
                            std::string_view page_origin);

}  // namespace orvel::platform
