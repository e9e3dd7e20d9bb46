// A T.30 terminal that works through a Class 1 modem.
#include "class1_dte.h"

namespace kestro::vline {

// Passes each request to a shared Impl: send and answer start a job there, wait blocks until none
// is left. The two queries take its mutex because they read job, mode and result.
Class1Terminal::Class1Terminal(const std::string& pty, TerminalOptions options)
    : impl_(std::make_unique<Impl>(pty, std::move(options))) {}
Class1Terminal::~Class1Terminal() = default;

bool Class1Terminal::send(const std::string& tiff, const std::string& number) {
    return impl_->start(Impl::Job::send, tiff, number);
}
bool Class1Terminal::answer() {
    return !impl_->opt.receive_dir.empty() && impl_->start(Impl::Job::answer, {}, {});
}

FaxResult Class1Terminal::wait(std::chrono::milliseconds within) {
    std::unique_lock lock(impl_->mu);
    // If time runs out first, the job keeps running and the result returned is whatever stands so
    // far.
    impl_->cv.wait_for(lock, within, [&] { return impl_->job == Impl::Job::none; });
    return impl_->res;
}

bool Class1Terminal::in_call() {
    std::lock_guard lock(impl_->mu);
    using M = Impl::Mode;
    const M m = impl_->mode;
    // A job that waits for a ring or is still dialling does not count as a call.
    return impl_->job != Impl::Job::none && m != M::idle && m != M::setup && m != M::wait_ring &&
           m != M::dialling;
}

} // namespace kestro::vline
