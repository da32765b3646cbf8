#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace IpfsNode::P2p {

// Bytes in and out of one connection; each count also goes to the swarm's total. Sockets share
// ownership of their counter (and it of the total), so a write on any thread always counts into
// a live one.
class TrafficCounter final
{
public:
    explicit TrafficCounter(std::shared_ptr<TrafficCounter> total = nullptr) : m_total(std::move(total)) {}

    void addIn(std::uint64_t bytes)
    {
        m_in += bytes;
        if (m_total)
            m_total->addIn(bytes);
    }
    void addOut(std::uint64_t bytes)
    {
        m_out += bytes;
        if (m_total)
            m_total->addOut(bytes);
    }
    std::uint64_t in() const { return m_in; }
    std::uint64_t out() const { return m_out; }

private:
    const std::shared_ptr<TrafficCounter> m_total;
    std::atomic<std::uint64_t> m_in = 0;
    std::atomic<std::uint64_t> m_out = 0;
};

// Smoothed rate: each one-second sample moves the estimate a fifth of the way.
inline double smoothedRate(double previous, double sample)
{
    return previous + (sample - previous) * 0.2;
}

// The smoothed rate of a growing byte total, from the total at each sample. `Rate` is
// std::atomic<double> where the rate is read on other threads.
template <typename Rate = double>
struct RateMeter
{
    std::uint64_t last = 0;
    Rate rate = 0;

    void sample(std::uint64_t total, double seconds = 1.0)
    {
        rate = smoothedRate(rate, double(total - last) / seconds);
        last = total;
    }
};

} // namespace IpfsNode::P2p
