/*
 * Announces the API's port through Avahi, whose threaded poll runs the callbacks on its own thread
 * with the poll's lock held. publish() and withdraw() take the same lock, which guards the wanted
 * port, the name and the entry group. The port is stored first and registered at once if the
 * daemon is running, otherwise from the client callback when it comes up. A name collision picks
 * another name and registers again.
 */
#include "vorletapiservice.h"

#include <publish/debugline.h>
#include <store/vorletstore.h>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <unistd.h>

#include <array>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

QString VorletAPIService::serviceName()
{
    const QString app = Store::VorletStore::isTindrelEdition() ? u"Tindrel"_s : u"Vorlet"_s;
    std::array<char, 1025> host{};
    // One byte less than the zero-filled buffer is offered, so the last byte stays zero and the
    // text ends even if the host name is cut off.
    if (gethostname(host.data(), host.size() - 1) != 0)
        return app;
    return app + u" on "_s + QString::fromUtf8(host.data());
}

static QString describe(const QByteArray &name, int port)
{
    return u"%1.%2.local. port %3"_s.arg(QString::fromUtf8(name), QString::fromLatin1(VorletAPIService::serviceType)).arg(port);
}

VorletAPIService::VorletAPIService()
    : m_name(serviceName().toUtf8())
{
    m_poll = avahi_threaded_poll_new();
    if (!m_poll)
        return;
    // The client is made before the poll thread starts. A callback during avahi_client_new finds
    // m_port still at -1, so it registers nothing.
    int error = 0;
    // No-fail: the client waits for a daemon that is not (yet) running.
    m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AVAHI_CLIENT_NO_FAIL,
                                [](AvahiClient *c, AvahiClientState s, void *self) { clientCallback(c, s, self); },
                                this, &error);
    if (!m_client) {
        Publish::printDebugLine(u"Failed to publish Bonjour service: "_s + QString::fromUtf8(avahi_strerror(error)));
        return;
    }
    avahi_threaded_poll_start(m_poll);
}

VorletAPIService::~VorletAPIService()
{
    if (!m_poll)
        return;
    // The thread is stopped first so that no callback runs on an object being freed; the client
    // goes before the poll it was built on.
    avahi_threaded_poll_stop(m_poll);
    if (m_client)
        avahi_client_free(m_client); // frees the group with it
    avahi_threaded_poll_free(m_poll);
}

void VorletAPIService::publish(int port)
{
    if (!m_client)
        return;
    avahi_threaded_poll_lock(m_poll);
    m_port = port;
    resetGroupLocked();
    registerLocked();
    avahi_threaded_poll_unlock(m_poll);
}

void VorletAPIService::withdraw()
{
    if (!m_client)
        return;
    avahi_threaded_poll_lock(m_poll);
    // Also keeps a later client callback from registering again, as registerLocked() returns on a
    // negative port.
    m_port = -1;
    resetGroupLocked();
    avahi_threaded_poll_unlock(m_poll);
}

void VorletAPIService::resetGroupLocked()
{
    // Empties the group but keeps it for the next registration; without a group nothing was
    // announced yet.
    if (m_group)
        avahi_entry_group_reset(m_group);
}

void VorletAPIService::registerLocked()
{
    if (m_port < 0 || avahi_client_get_state(m_client) != AVAHI_CLIENT_S_RUNNING)
        return; // the client callback registers once the daemon runs
    if (!m_group) {
        m_group = avahi_entry_group_new(
            m_client, [](AvahiEntryGroup *g, AvahiEntryGroupState s, void *self) { groupCallback(g, s, self); }, this);
        if (!m_group) {
            Publish::printDebugLine(u"Failed to publish Bonjour service: "_s
                                    + QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client))));
            return;
        }
    }
    Publish::printDebugLine(u"About to publish Bonjour service: "_s + describe(m_name, m_port));
    int error = avahi_entry_group_add_service(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                              m_name.constData(), serviceType, nullptr, nullptr, uint16_t(m_port), nullptr);
    // The name is already taken on this host. Avahi derives the next one, such as "Vorlet on desk
    // #2" from "Vorlet on desk"; the assignment copies it, so Avahi's string can be freed. The
    // call then repeats with the new name, which later announcements keep.
    if (error == AVAHI_ERR_COLLISION) {
        char *alternative = avahi_alternative_service_name(m_name.constData());
        m_name = alternative;
        avahi_free(alternative);
        avahi_entry_group_reset(m_group);
        registerLocked();
        return;
    }
    // The added service is announced only by the commit, whose outcome arrives later in
    // groupCallback().
    if (error >= 0)
        error = avahi_entry_group_commit(m_group);
    if (error < 0)
        Publish::printDebugLine(u"Failed to publish Bonjour service: "_s + QString::fromUtf8(avahi_strerror(error)));
}

void VorletAPIService::clientCallback(AvahiClient *client, int state, void *self)
{
    auto *service = static_cast<VorletAPIService *>(self);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        service->m_client = client; // the callback can come before avahi_client_new returns
        service->registerLocked();
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The daemon's host name is not settled in these states, so the entries are dropped; the
        // next running state registers them again.
        if (service->m_group)
            avahi_entry_group_reset(service->m_group);
        break;
    case AVAHI_CLIENT_FAILURE:
    case AVAHI_CLIENT_CONNECTING:
    default:
        break;
    }
}

void VorletAPIService::groupCallback(AvahiEntryGroup *group, int state, void *self)
{
    auto *service = static_cast<VorletAPIService *>(self);
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
        Publish::printDebugLine(u"Successfully published Bonjour service: "_s + describe(service->m_name, service->m_port));
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
        // This collision is found on the network after the commit, unlike the local one that
        // registerLocked() meets while adding.
        char *alternative = avahi_alternative_service_name(service->m_name.constData());
        service->m_name = alternative;
        avahi_free(alternative);
        avahi_entry_group_reset(group);
        service->registerLocked();
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
        Publish::printDebugLine(u"Failed to publish Bonjour service: "_s
                                + QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group)))));
    }
}

} // namespace Vorlet::Api
