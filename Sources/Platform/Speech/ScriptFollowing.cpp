#include "Speech/ScriptFollowing.h"

#include <QList>

#include <mutex>

namespace {

struct Cached {
    SphinxContext context;
    std::shared_ptr<ScriptFollowState> state;
};

std::mutex cacheMutex;
QList<Cached>& cache()
{
    static QList<Cached> c;
    return c;
}

} // namespace

std::shared_ptr<ScriptFollowState> ScriptFollowing::stateFor(const SphinxContext& context)
{
    SphinxContext key = context;
    key.position = -1;
    {
        std::lock_guard lock(cacheMutex);
        for (const Cached& c : cache()) {
            if (c.context == key)
                return c.state;
        }
    }
    // Tokenising a long script takes a moment; do it outside the lock.
    auto state = std::make_shared<ScriptFollowState>();
    state->search = std::make_shared<const ScriptSearch>(context.script, context.phrases, ScriptSearch::Options());
    std::lock_guard lock(cacheMutex);
    for (const Cached& c : cache()) {
        if (c.context == key)
            return c.state;
    }
    // A session and the command stream read two contexts at once; a few more cover script changes.
    cache().prepend(Cached{key, state});
    while (cache().size() > 4)
        cache().removeLast();
    return state;
}

SphinxScriptAdapter ScriptFollowing::adapter()
{
    return [](const SphinxContext& context, const SphinxModel&) -> std::optional<SphinxAdaptation> {
        if (context.isEmpty())
            return std::nullopt;
        auto state = stateFor(context);
        // The engine's position at the start of a request beats our own estimate.
        if (context.position >= 0)
            state->position = context.position;
        const int at = state->position.load();
        const ScriptSearch::Window w = state->search->window(at);
        if (w.arpa.isEmpty())
            return std::nullopt;
        SphinxAdaptation a;
        a.pronunciations = w.pronunciations;
        a.arpaLanguageModel = w.arpa;
        a.follow = state;
        a.windowFrom = w.from;
        a.windowTo = w.to;
        return a;
    };
}
