#include "Modules/Host/ModuleCall.h"

#include "Modules/Host/ModuleLibrary.h"

#include <csignal>
#include <cstdlib>

#include <cxxabi.h>
#include <signal.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define SV_MODULE_GUARD 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SV_MODULE_GUARD 0
#endif
#endif
#ifndef SV_MODULE_GUARD
#define SV_MODULE_GUARD 1
#endif

namespace Solvarin::Modules::Host::detail {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Initial-exec, as ModuleHost's thread block: every guarded call reads both, and the default model costs a
// resolver call per access in a shared library.
thread_local CallRecord t_record __attribute__((tls_model("initial-exec")));

// Handlers run on it, so a stack overflow in module code is still caught.
struct AltStack {
    void* memory = nullptr;
    ~AltStack()
    {
        if (!memory)
            return;
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local AltStack t_altStack;
// Plain data, so the guarded call's check does not run the thread-local initialiser `t_altStack` needs.
thread_local bool t_threadPrepared __attribute__((tls_model("initial-exec"))) = false;

#if SV_MODULE_GUARD
struct sigaction s_previous[sizeof(kSignals) / sizeof(kSignals[0])];

int slotOf(int signal)
{
    for (int i = 0; i < int(sizeof(kSignals) / sizeof(kSignals[0])); ++i) {
        if (kSignals[i] == signal)
            return i;
    }
    return -1;
}

// SIGABRT is module code's only when the thread raised it (abort raises it on itself); one sent from
// elsewhere (kill) still ends the process.
bool raisedHere(int signal, const siginfo_t* info)
{
    return signal != SIGABRT || (info && info->si_code == SI_TKILL && info->si_pid == getpid());
}

void onSignal(int signal, siginfo_t* info, void* context)
{
    CallRecord& record = t_record;
    if (record.active && record.env && raisedHere(signal, info)) {
        record.active = 0;
        record.signal = signal;
        siglongjmp(*record.env, 1);
    }
    // Not module code: hand the signal to whoever had it before.
    const int slot = slotOf(signal);
    const struct sigaction& previous = s_previous[slot < 0 ? 0 : slot];
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    sigaction(signal, &previous, nullptr);
    // A faulting instruction faults again on return; a sent signal is sent again.
    if (!info || info->si_code <= 0)
        raise(signal);
}

bool installHandlers()
{
    struct sigaction action {};
    action.sa_sigaction = &onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < int(sizeof(kSignals) / sizeof(kSignals[0])); ++i) {
        if (sigaction(kSignals[i], &action, &s_previous[i]) != 0)
            return false;
    }
    return true;
}
#endif

// Once per thread: its alternate stack and where its exception bookkeeping lives.
[[gnu::noinline]] void prepareThread()
{
    t_threadPrepared = true;
    t_record.exceptions = reinterpret_cast<ExceptionState*>(abi::__cxa_get_globals());
    AltStack& alt = t_altStack;
    stack_t current {};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    const size_t size = SIGSTKSZ < 65536 ? 65536 : size_t(SIGSTKSZ);
    alt.memory = std::malloc(size);
    if (!alt.memory)
        return;
    stack_t stack {};
    stack.ss_sp = alt.memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        std::free(alt.memory);
        alt.memory = nullptr;
    }
}

#if SV_MODULE_GUARD
bool moduleCallHandlersInstalled()
{
    // A local static, not std::call_once: its fast path is one load, where call_once sets thread-locals
    // on every call.
    static const bool installed = installHandlers();
    return installed;
}
#endif

} // namespace

CallRecord* prepare()
{
    // The record names the calling library and component in every build (document ownership rests on it);
    // only the handlers are left out where the guard is off.
#if SV_MODULE_GUARD
    moduleCallHandlersInstalled();
#endif
    if (!t_threadPrepared)
        prepareThread();
    return &t_record;
}

CallRecord* current() { return &t_record; }

bool guarded()
{
#if SV_MODULE_GUARD
    return moduleCallHandlersInstalled();
#else
    return false;
#endif
}

void recover()
{
    sigset_t caught;
    sigemptyset(&caught);
    for (const int signal : kSignals)
        sigaddset(&caught, signal);
    pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

int crashedSignal(const ModuleLibrary* library) { return library ? library->crashSignal() : 0; }

void markCrashed(ModuleLibrary* library, int signal)
{
    if (library)
        library->markCrashed(signal);
}

} // namespace Solvarin::Modules::Host::detail

#undef SV_MODULE_GUARD
