#pragma once

#include <QString>

#include <mutex>

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiThreadedPoll;

namespace Vorlet::Api {

// The DNS-SD announcement of the local API: "_vorlet._tcp" in "local", named "<app> on <host>",
// on the port the server actually listens on. publish() (re)announces with a port, withdraw()
// takes the announcement down; both may be called from any thread. The avahi daemon is reached
// over the system bus; when it is not there the announcement waits for it.
class VorletAPIService final
{
    Q_DISABLE_COPY_MOVE(VorletAPIService)
public:
    VorletAPIService();
    ~VorletAPIService();

    void publish(int port);
    void withdraw();

    // The announced name: "<app name> on <host name>", or the app name alone.
    static QString serviceName();
    static constexpr char serviceType[] = "_vorlet._tcp";

private:
    static void clientCallback(AvahiClient *client, int state, void *self);
    static void groupCallback(AvahiEntryGroup *group, int state, void *self);
    void registerLocked(); // with the poll's lock held
    void resetGroupLocked();

    AvahiThreadedPoll *m_poll = nullptr;
    AvahiClient *m_client = nullptr;
    AvahiEntryGroup *m_group = nullptr;
    QByteArray m_name;
    int m_port = -1; // -1: not announced
};

} // namespace Vorlet::Api
