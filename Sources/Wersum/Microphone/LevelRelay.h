#pragma once
// Carries one level per audio buffer from the audio thread to the main thread, in order, without
// allocating or locking on the audio side: a fixed ring of slots and an eventfd that wakes the
// main thread's event loop. The callback runs on the thread the relay lives on.
#include <QObject>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>

class QSocketNotifier;

class LevelRelay : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kSlots = 1024; // over 20 s of 1,024-frame buffers at 48 kHz

    explicit LevelRelay(std::function<void(double)> onLevel, QObject* parent = nullptr);
    ~LevelRelay() override;

    // Any thread. False when the ring is full (the main thread has been stalled for long).
    bool post(double level);
    // Delivers everything posted so far (the event loop does this by itself).
    void drain();

private:
    struct Slot {
        std::atomic<size_t> seq{0};
        double value = 0;
    };
    bool pop(double& value);

    std::function<void(double)> onLevel_;
    std::array<Slot, kSlots> slots_;
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
