#pragma once

#include <memory>

#include "bridge_connections.h"
#include "context.h"
#include "instance_link.h"
#include "run_signals.h"

namespace orvel::service {

// Makes the instances of the service on one PostgreSQL database act as one
// service: a bridge connected to any of them counts as connected through
// all, starts and cancels reach the instance that holds the bridge's
// connection, and a change to a run wakes its output streams everywhere,
// which then read the new lines from the database by seq.
class InstancePeers final : public BridgeRelay, public RunRelay {
  public:
    // Links the context's bridge connections and run signals to the other instances until
    // stop(). The context must name a PostgreSQL database.
    static Result<std::unique_ptr<InstancePeers>> start(ServiceContext& context);
    ~InstancePeers() override;
    InstancePeers(const InstancePeers&) = delete;
    InstancePeers& operator=(const InstancePeers&) = delete;
    InstancePeers(InstancePeers&&) = delete;
    InstancePeers& operator=(InstancePeers&&) = delete;

    // Unlinks the bridge connections and the run signals and closes the link, after which no
    // other instance counts a bridge as held here.
    void stop();

    void held_here(const std::string& bridge_id) override;
    void released_here(const std::string& bridge_id) override;
    void settle() override;
    bool forward(const std::string& bridge_id, const std::string& message) override;
    void forward_disconnect(const std::string& bridge_id) override;
    bool held_elsewhere(const std::string& bridge_id) override;
    std::optional<std::chrono::milliseconds> unheard_for(const std::string& bridge_id) override;

    void announce(std::int64_t run_key) override;

  private:
    explicit InstancePeers(ServiceContext& context) : m_context(context) {}
    void receive_bridge_message(const std::string& bridge_id, const std::string& payload);
    void deliver_assignment(const std::string& bridge_id, const std::string& run_id);

    ServiceContext& m_context;
    std::unique_ptr<InstanceLink> m_link;
};

}  // namespace orvel::service
