/*
 * Lends decoders to sessions that run at the same time and hands out the script adapter they
 * share. mutex_ guards the list, the busy marks and the adapter, but not the decoders, whose work
 * runs on their own queues. A borrower calls acquire(), loads the model itself and ends with one
 * release().
 */
#include "Speech/SphinxDecoderPool.h"

#include "Speech/ScriptFollowing.h"

SphinxDecoderPool& SphinxDecoderPool::shared()
{
    static SphinxDecoderPool* pool = [] {
        auto* p = new SphinxDecoderPool;
        // Polish letter-to-sound and the script's own model, unless "sphinxPronunciation" says
        // "dictionary" (the recognisers then never ask the adapter).
        p->setScriptAdapter(ScriptFollowing::adapter());
        return p;
    }();
    return *pool;
}

SphinxDecoder* SphinxDecoderPool::acquire()
{
    std::lock_guard lock(mutex_);
    for (Entry& e : entries_) {
        if (!e.busy) {
            e.busy = true;
            return e.decoder.get();
        }
    }
    // Growing the vector moves the entries but not the decoders behind their unique_ptr, so
    // pointers already lent stay valid.
    entries_.push_back(Entry{std::make_unique<SphinxDecoder>(), true});
    return entries_.back().decoder.get();
}

void SphinxDecoderPool::release(SphinxDecoder* decoder)
{
    std::lock_guard lock(mutex_);
    for (Entry& e : entries_) {
        if (e.decoder.get() == decoder)
            e.busy = false;
    }
}

void SphinxDecoderPool::prewarm(const SphinxModel& model, bool scriptOnly)
{
    if (!model.usable())
        return;
    std::vector<SphinxDecoder*> warm;
    {
        std::lock_guard lock(mutex_);
        while (int(entries_.size()) < kMinimum)
            entries_.push_back(Entry{std::make_unique<SphinxDecoder>(), false});
        for (Entry& e : entries_)
            warm.push_back(e.decoder.get());
    }
    // A decoder's queue runs its jobs in order, so a request arriving meanwhile waits for this.
    for (SphinxDecoder* d : warm)
        d->queue().async([d, model, scriptOnly] { d->load(model, nullptr, scriptOnly); });
}

int SphinxDecoderPool::size() const
{
    std::lock_guard lock(mutex_);
    return int(entries_.size());
}

int SphinxDecoderPool::busyCount() const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Entry& e : entries_)
        n += e.busy ? 1 : 0;
    return n;
}

void SphinxDecoderPool::setScriptAdapter(SphinxScriptAdapter adapter)
{
    std::lock_guard lock(mutex_);
    adapter_ = std::move(adapter);
}

SphinxScriptAdapter SphinxDecoderPool::scriptAdapter() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so the adapter runs without the lock and a later setScriptAdapter() does not
    // affect a session already started.
    return adapter_;
}
