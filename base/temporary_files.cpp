/*
 * Keeps a fixed table of atomic pointers to heap-allocated names, so a signal handler can walk it
 * without a lock or an allocation. A name enters by swapping it into a null entry and leaves by
 * swapping null back, so two threads cannot claim one entry.
 */
#include "base/temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace glyphcast {
namespace {

// Heap copies of the listed names; a null entry is free. A signal handler only reads them.
std::atomic<char*> g_listed[kMaxTemporaryFiles];

}  // namespace

void ListTemporaryFile(const std::string& path) {
    char* copy = strdup(path.c_str());
    if (copy == nullptr) return;
    for (std::atomic<char*>& entry : g_listed) {
        // Reset for each entry, because a failed exchange overwrites it with the pointer it found.
        char* empty = nullptr;
        if (entry.compare_exchange_strong(empty, copy)) return;
    }
    std::free(copy);
}

void UnlistTemporaryFile(const std::string& path) {
    for (std::atomic<char*>& entry : g_listed) {
        char* name = entry.load();
        if (name == nullptr || path != name) continue;
        // Cleared before the free, so a handler interrupting this thread never finds a freed name.
        if (entry.compare_exchange_strong(name, nullptr)) {
            std::free(name);
            return;
        }
    }
}

void RemoveListedTemporaryFiles() {
    for (std::atomic<char*>& entry : g_listed) {
        if (const char* name = entry.load()) ::unlink(name);
    }
}

TerminationBlock::TerminationBlock() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &block, &saved_);
}

TerminationBlock::~TerminationBlock() {
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace glyphcast
