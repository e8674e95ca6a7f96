#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "context.h"
#include "data_directory.h"
#include "database.h"
#include "guarded_server.h"
#include "hub.h"
#include "instance_peers.h"
#include "options.h"
#include "result.h"
#include "sign_in_throttle.h"
#include "watchdog_lock.h"
#include "work_gate.h"

namespace orvel::service {

class Service {
  public:
    static Result<std::unique_ptr<Service>> create(ServiceOptions options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds the listening socket; gives the port (useful when asked for 0).
    Result<int> bind();
    // Serves until stop() is called.
    void serve();
    // Safe to call from any thread, also before serve().
    void stop();

  private:
    Service(ServiceOptions options, DataDirectoryLock lock, std::unique_ptr<Database> database);
    void configure();
    Result<Unit> link_instances();
    void watch_runs();
    void end_lost_runs();
    httplib::Server::HandlerResponse screen_request(const httplib::Request& request,
                                                    httplib::Response& response);

    ServiceOptions m_options;
    DataDirectoryLock m_lock;
    std::unique_ptr<Database> m_database;
    // Only on PostgreSQL, where other instances may share the database.
    // Declared before the hub and the signals, which refer to it, but
    // stopped before they go (see the destructor).
    std::unique_ptr<InstancePeers> m_peers;
    std::unique_ptr<WatchdogLock> m_watchdog_lock;
    BridgeHub m_hub;
    RunSignals m_signals;
    SignInThrottle m_sign_in_throttle;
    WorkGate m_password_checks;
    ServiceContext m_context;
    GuardedServer m_server;
    std::thread m_watchdog;
    std::mutex m_watch_mutex;
    std::condition_variable m_watch_wakeup;
    bool m_stopping = false;
};

}  // namespace orvel::service
