#pragma once
// The process's PocketSphinx decoders. A voice session and the command stream recognise at the
// same time, and a restarted request may start while the ended one still finishes, so the pool
// keeps at least two decoders loaded and makes another when all are busy.
#include "Speech/SphinxDecoder.h"

#include <memory>
#include <mutex>
#include <vector>

class SphinxDecoderPool {
public:
    static constexpr int kMinimum = 2;

    // Lives for the whole process: decoders are never torn down under a running queue.
    static SphinxDecoderPool& shared();

    // Takes a free decoder, making one when every decoder is busy. Give it back with release().
    SphinxDecoder* acquire();
    void release(SphinxDecoder* decoder);
    // Loads the model into kMinimum decoders in the background, so the first request does not
    // wait for it.
    void prewarm(const SphinxModel& model, bool scriptOnly = false);

    int size() const;
    int busyCount() const;

    void setScriptAdapter(SphinxScriptAdapter adapter);
    SphinxScriptAdapter scriptAdapter() const;

private:
    struct Entry {
        std::unique_ptr<SphinxDecoder> decoder;
        bool busy = false;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    SphinxScriptAdapter adapter_;
};
