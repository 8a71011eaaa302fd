#pragma once
// The script adapter of the PocketSphinx backend ("sphinxPronunciation" "pl-g2p"): turns the
// script a request carries into pronunciations and a bigram model of a window of it, and keeps
// the reading position the decoders found, shared by every decoder reading the same script.
#include "Speech/ScriptSearch.h"
#include "Speech/SphinxDecoder.h"

#include <atomic>
#include <memory>

struct ScriptFollowState {
    std::shared_ptr<const ScriptSearch> search;
    std::atomic<int> position{0}; // token the reader was last found at
};

namespace ScriptFollowing {

// The adapter the decoder pool uses unless a test installs another.
SphinxScriptAdapter adapter();
// The shared state of one context (built on first use, kept for the last few scripts).
std::shared_ptr<ScriptFollowState> stateFor(const SphinxContext& context);

} // namespace ScriptFollowing
