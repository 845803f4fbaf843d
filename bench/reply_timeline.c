/* A reply timeline of an FTP client, for bench/reply-timeline.
 *
 * Preloaded into a client (LD_PRELOAD), it notes the time of every recv,
 * recvfrom, send, sendto, shutdown and poll with the descriptor, the length
 * and the first bytes, in memory, and writes the list to $REPLY_TIMELINE at
 * exit, as $REPLY_TIMELINE.<pid> (a wrapper such as GNU time writes a list
 * of its own, which the reader skips: it has no replies). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { MaxEvents = 1 << 20 };

struct event {
    long long ns;
    char kind; /* R received, S sent, X shutdown, p poll entered, P poll returned */
    int fd;
    long n;
    char head[5];
};

static struct event events[MaxEvents];
static int count;

static long long now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void note(char kind, int fd, long n, const void *bytes)
{
    if (count >= MaxEvents)
        return;
    struct event *e = &events[count++];
    e->ns = now_ns();
    e->kind = kind;
    e->fd = fd;
    e->n = n;
    memset(e->head, 0, sizeof e->head);
    if (bytes && n > 0)
        memcpy(e->head, bytes, n < 4 ? (size_t)n : 4);
    for (int i = 0; i < 4; ++i)
        if (e->head[i] < 32 || e->head[i] > 126)
            e->head[i] = '.';
}

#define LOOKUP(name) \
    if (!real_##name) \
        real_##name = dlsym(RTLD_NEXT, #name)

ssize_t recv(int fd, void *buf, size_t len, int flags)
{
    static ssize_t (*real_recv)(int, void *, size_t, int);
    LOOKUP(recv);
    ssize_t n = real_recv(fd, buf, len, flags);
    note('R', fd, n, buf);
    return n;
}

ssize_t recvfrom(int fd, void *buf, size_t len, int flags, struct sockaddr *from, socklen_t *fromlen)
{
    static ssize_t (*real_recvfrom)(int, void *, size_t, int, struct sockaddr *, socklen_t *);
    LOOKUP(recvfrom);
    ssize_t n = real_recvfrom(fd, buf, len, flags, from, fromlen);
    note('R', fd, n, buf);
    return n;
}

ssize_t send(int fd, const void *buf, size_t len, int flags)
{
    static ssize_t (*real_send)(int, const void *, size_t, int);
    LOOKUP(send);
    note('S', fd, (long)len, buf);
    return real_send(fd, buf, len, flags);
}

ssize_t sendto(int fd, const void *buf, size_t len, int flags, const struct sockaddr *to, socklen_t tolen)
{
    static ssize_t (*real_sendto)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);
    LOOKUP(sendto);
    note('S', fd, (long)len, buf);
    return real_sendto(fd, buf, len, flags, to, tolen);
}

int shutdown(int fd, int how)
{
    static int (*real_shutdown)(int, int);
    LOOKUP(shutdown);
    note('X', fd, 0, NULL);
    return real_shutdown(fd, how);
}

int poll(struct pollfd *fds, nfds_t nfds, int timeout)
{
    static int (*real_poll)(struct pollfd *, nfds_t, int);
    LOOKUP(poll);
    note('p', -1, timeout, NULL);
    int r = real_poll(fds, nfds, timeout);
    note('P', -1, r, NULL);
    return r;
}

__attribute__((destructor)) static void write_timeline(void)
{
    const char *prefix = getenv("REPLY_TIMELINE");
    if (!prefix)
        return;
    char path[4096];
    snprintf(path, sizeof path, "%s.%d", prefix, (int)getpid());
    FILE *f = fopen(path, "w");
    if (!f)
        return;
    for (int i = 0; i < count; ++i)
        fprintf(f, "%lld %c %d %ld %s\n", events[i].ns, events[i].kind, events[i].fd, events[i].n, events[i].head);
    fclose(f);
}
