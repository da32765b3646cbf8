// Loaded into every process of a test run (LD_PRELOAD, set by scripts/run-tests-in-session.sh):
// refuses each connection or datagram to an address that is not on this machine, and writes
// one line for it to the file named by VORLET_DIAL_LOG (standard error when unset or empty).
// The run fails when that file has any line.
//
// On this machine: loopback, the unspecified address, and the addresses of this machine's own
// interfaces (in the network namespace of the process). A test that makes network namespaces
// of its own names their ranges in VORLET_DIAL_ALLOW ("10.77.0.0/16,fd77::/64", commas or
// spaces), for the processes it starts in them and for itself.
//
// Only sockets of the internet families are looked at; the refusal is ENETUNREACH, as on a
// machine without a route. The C library's own resolver sends its queries through internal
// calls that no preloaded library sees; res_nquery, which the node program calls for TXT
// records, is guarded here by the name servers it would ask. Other name lookups are not seen.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool sameBits(const unsigned char *a, const unsigned char *b, int bits)
{
    const int bytes = bits / 8;
    if (std::memcmp(a, b, size_t(bytes)) != 0)
        return false;
    const int rest = bits % 8;
    if (rest == 0)
        return true;
    const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (a[bytes] & mask) == (b[bytes] & mask);
}

// The address bytes of an internet socket address (IPv4-mapped IPv6 as IPv4); 0 for others.
int addressBytes(const sockaddr *address, socklen_t length, unsigned char out[16])
{
    if (address == nullptr)
        return 0;
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        std::memcpy(out, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, 4);
        return 4;
    }
    if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const in6_addr &v6 = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            std::memcpy(out, v6.s6_addr + 12, 4);
            return 4;
        }
        std::memcpy(out, v6.s6_addr, 16);
        return 16;
    }
    return 0;
}

bool isLocal(const unsigned char *bytes, int size)
{
    static const unsigned char zero[16] = {};
    static const unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (size == 4)
        return bytes[0] == 127 || std::memcmp(bytes, zero, 4) == 0;
    return std::memcmp(bytes, loopback6, 16) == 0 || std::memcmp(bytes, zero, 16) == 0;
}

bool isOwnInterface(const unsigned char *bytes, int size)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs *entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        unsigned char own[16];
        const sockaddr *address = entry->ifa_addr;
        const socklen_t length = address && address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        found = addressBytes(address, length, own) == size && std::memcmp(own, bytes, size_t(size)) == 0;
    }
    freeifaddrs(list);
    return found;
}

bool isAllowed(const unsigned char *bytes, int size)
{
    const char *allowed = std::getenv("VORLET_DIAL_ALLOW");
    if (allowed == nullptr)
        return false;
    char entry[96];
    while (*allowed != '\0') {
        const size_t skip = std::strspn(allowed, ", ");
        allowed += skip;
        const size_t length = std::strcspn(allowed, ", ");
        if (length == 0 || length >= sizeof entry) {
            allowed += length;
            continue;
        }
        std::memcpy(entry, allowed, length);
        entry[length] = '\0';
        allowed += length;
        char *slash = std::strchr(entry, '/');
        int bits = size * 8;
        if (slash != nullptr) {
            *slash = '\0';
            bits = std::atoi(slash + 1);
        }
        unsigned char network[16];
        const int family = std::strchr(entry, ':') ? AF_INET6 : AF_INET;
        if ((family == AF_INET) != (size == 4) || inet_pton(family, entry, network) != 1)
            continue;
        if (bits >= 0 && bits <= size * 8 && sameBits(bytes, network, bits))
            return true;
    }
    return false;
}

// The program that started this one, to tell which test a line comes from.
void parentName(char *out, size_t size)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", int(getppid()));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    const ssize_t length = fd < 0 ? -1 : read(fd, out, size - 1);
    if (fd >= 0)
        close(fd);
    out[length > 0 ? length : 0] = '\0';
    if (const char *slash = std::strrchr(out, '/'))
        std::memmove(out, slash + 1, std::strlen(slash + 1) + 1);
}

void report(const char *what, const sockaddr *address, int size, const unsigned char *bytes)
{
    char host[INET6_ADDRSTRLEN] = "?";
    inet_ntop(size == 4 ? AF_INET : AF_INET6, bytes, host, sizeof host);
    const unsigned port = ntohs(address->sa_family == AF_INET
                                    ? reinterpret_cast<const sockaddr_in *>(address)->sin_port
                                    : reinterpret_cast<const sockaddr_in6 *>(address)->sin6_port);
    char parent[128];
    parentName(parent, sizeof parent);
    char line[512];
    const int length = std::snprintf(line, sizeof line, "%s (pid %d, started by %s): %s to %s%s%s:%u refused\n",
                                     program_invocation_name, int(getpid()), parent, what, size == 16 ? "[" : "",
                                     host, size == 16 ? "]" : "", port);
    if (length <= 0)
        return;
    const char *path = std::getenv("VORLET_DIAL_LOG");
    const int fd = path && *path ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : 2;
    if (fd < 0)
        return;
    // One write with O_APPEND: lines of processes writing at once do not interleave.
    ssize_t ignored = write(fd, line, size_t(std::min(length, int(sizeof line) - 1)));
    (void)ignored;
    if (fd != 2)
        close(fd);
}

// False (errno set) for an address off this machine.
bool mayReach(const char *what, const sockaddr *address, socklen_t length)
{
    unsigned char bytes[16];
    const int size = addressBytes(address, length, bytes);
    if (size == 0 || isLocal(bytes, size) || isAllowed(bytes, size) || isOwnInterface(bytes, size))
        return true;
    report(what, address, size, bytes);
    errno = ENETUNREACH;
    return false;
}

template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int connect(int fd, const sockaddr *address, socklen_t length)
{
    static const auto real = next<int (*)(int, const sockaddr *, socklen_t)>("connect");
    if (!mayReach("connect", address, length))
        return -1;
    return real(fd, address, length);
}

ssize_t sendto(int fd, const void *data, size_t size, int flags, const sockaddr *address, socklen_t length)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t, int, const sockaddr *, socklen_t)>("sendto");
    if (address != nullptr && !mayReach("sendto", address, length))
        return -1;
    return real(fd, data, size, flags, address, length);
}

ssize_t sendmsg(int fd, const msghdr *message, int flags)
{
    static const auto real = next<ssize_t (*)(int, const msghdr *, int)>("sendmsg");
    if (message != nullptr && message->msg_name != nullptr
        && !mayReach("sendmsg", static_cast<const sockaddr *>(message->msg_name), message->msg_namelen))
        return -1;
    return real(fd, message, flags);
}

int res_nquery(res_state state, const char *name, int type, int kind, unsigned char *answer, int length)
{
    static const auto real = next<int (*)(res_state, const char *, int, int, unsigned char *, int)>("res_nquery");
    char what[160];
    std::snprintf(what, sizeof what, "res_nquery of %.120s", name ? name : "");
    for (int i = 0; state != nullptr && i < state->nscount && i < MAXNS; ++i) {
        const sockaddr_in6 *v6 = state->_u._ext.nsaddrs[i];
        const bool refused = v6 != nullptr
                                 ? !mayReach(what, reinterpret_cast<const sockaddr *>(v6), sizeof *v6)
                                 : !mayReach(what, reinterpret_cast<const sockaddr *>(&state->nsaddr_list[i]),
                                             sizeof state->nsaddr_list[i]);
        if (refused) {
            h_errno = NO_RECOVERY;
            return -1;
        }
    }
    return real(state, name, type, kind, answer, length);
}

int sendmmsg(int fd, mmsghdr *messages, unsigned int count, int flags)
{
    static const auto real = next<int (*)(int, mmsghdr *, unsigned int, int)>("sendmmsg");
    for (unsigned int i = 0; i < count; ++i) {
        const msghdr &message = messages[i].msg_hdr;
        if (message.msg_name != nullptr
            && !mayReach("sendmmsg", static_cast<const sockaddr *>(message.msg_name), message.msg_namelen))
            return -1;
    }
    return real(fd, messages, count, flags);
}

} // extern "C"
