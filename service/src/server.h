#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge_connections.h"
#include "context.h"
#include "data_directory.h"
#include "database.h"
#include "http_server.h"
#include "instance_peers.h"
#include "options.h"
#include "result.h"
#include "router.h"
#include "run_signals.h"
#include "sign_in_throttle.h"
#include "watchdog_lock.h"
#include "work_gate.h"

namespace orvel::service {

class Service : public RequestHandler {
  public:
    static Result<std::unique_ptr<Service>> create(ServiceOptions options);
    ~Service() override;

    // Binds the listening socket; gives the port (useful when asked for 0).
    Result<int> bind();
    // Serves until stop() is called.
    void serve();
    // Safe to call from any thread, also before serve().
    void stop();

  private:
    Service(ServiceOptions options, DataDirectoryLock lock, std::unique_ptr<Database> database);
    Status link_instances();
    void watch_runs();
    void end_lost_runs();
    void store_bridge_contacts();

    Screening screen(const httplib::Request& request, httplib::Response& response) override;
    std::shared_ptr<ResponseStream> handle(httplib::Request& request,
                                           httplib::Response& response) override;
    void refused(int status, httplib::Response& response) override;
    void log(const httplib::Request& request, const httplib::Response& response,
             std::chrono::steady_clock::time_point started) override;

    ServiceOptions m_options;
    DataDirectoryLock m_lock;
    std::unique_ptr<Database> m_database;
    // Only on PostgreSQL, where other instances may share the database.
    // Declared before the bridge connections and the run signals, which refer to it, but
    // stopped before they go (see the destructor).
    std::unique_ptr<InstancePeers> m_peers;
    std::unique_ptr<WatchdogLock> m_watchdog_lock;
    BridgeConnections m_bridge_connections;
    RunSignals m_signals;
    SignInThrottle m_sign_in_throttle;
    WorkGate m_password_checks;
    ServiceContext m_context;
    Router m_router;
    HttpServer m_server;
    std::thread m_watchdog;
    std::mutex m_watch_mutex;
    std::condition_variable m_watch_wakeup;
    bool m_stopping = false;
};

}  // namespace orvel::service
