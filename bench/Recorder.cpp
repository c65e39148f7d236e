#include "Recorder.h"

namespace bench {

Recorder::Recorder(simboard::Testbed& testbed) : testbed_(testbed)
{
    testbed_.setListener([this](const simboard::Request& request) {
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (request.isVendor())
                arrivals_.push_back({now, request});
        }
        changed_.notify_all();
    });
}

Recorder::~Recorder()
{
    testbed_.setListener(nullptr);
}

std::size_t Recorder::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_.size();
}

std::optional<Recorder::Arrival> Recorder::waitFor(std::size_t count,
                                                   std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return arrivals_.size() >= count; }))
        return std::nullopt;
    return arrivals_[count - 1];
}

std::vector<Recorder::Arrival> Recorder::arrivals() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
}

} // namespace bench
