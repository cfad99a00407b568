// Thread creation that fails as it does under a limit of processes: the
// first HELPER_THREADS_THAT_START threads start (none when unset), every
// other pthread_create fails with EAGAIN. A build of duzazida-level links
// it in place of the C library's, to show that the encoding pool goes on
// with the threads it could start.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_create(pthread_t *__restrict thread, const pthread_attr_t *__restrict attributes,
                              void *(*start)(void *), void *__restrict argument) noexcept
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static std::atomic<int> left{[] {
        const char *allowed = std::getenv("HELPER_THREADS_THAT_START");
        return allowed == nullptr ? 0 : std::atoi(allowed);
    }()};
    if (left-- <= 0) return EAGAIN;
    static Create create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return create(thread, attributes, start, argument);
}
