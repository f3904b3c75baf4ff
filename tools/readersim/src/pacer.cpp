/*
 * Holds callers back to a set byte rate: Take books wire time for its bytes under the lock, then
 * sleeps outside it until that time has passed.
 */
#include "readersim/pacer.h"

#include <algorithm>
#include <thread>

namespace readersim {

void Pacer::SetByteRate(double bytesPerSecond) {
    std::lock_guard lock(mutex_);
    bytesPerSecond_ = bytesPerSecond;
}

double Pacer::ByteRate() const {
    std::lock_guard lock(mutex_);
    return bytesPerSecond_;
}

void Pacer::Take(size_t count) {
    Clock::time_point due;
    {
        std::lock_guard lock(mutex_);
        if (bytesPerSecond_ <= 0) return;
        const auto transit = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(count) / bytesPerSecond_));
        // A busy wire queues behind the earlier booking, an idle one starts from now: at 1000
        // bytes per second, 16 bytes add 16 ms.
        wireFree_ = std::max(wireFree_, Clock::now()) + transit;
        due = wireFree_;
    }
    std::this_thread::sleep_until(due);
}

}  // namespace readersim
