// TSpectrum3DMailbox: what a spectrum display's frames hand to its window
// thread: the boxes they ask for and their caption texts. The render thread
// asks for a box and waits until the window thread has shown it (or lets it
// go on while stopping); the window thread also queues boxes of its own
// here. Boxes are shown one after another in the order asked for: a box
// asked for while another is up is shown once that one is closed, and a
// box's event loop never shows a second box of the same mailbox inside it.
// Captions travel the other way as a single latest value. Render thread and
// window thread, as each function says; nothing here allocates after
// construction.
#pragma once

#include "Spectrum3DCaptions.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace hg {

// What a frame hands to the window thread: caption texts and the places
// that do not need the labels' sizes (the lefts of the frequency captions
// depend on each label's width for its new text and are worked out on the
// window thread, from the same pure arithmetic).
struct TCaptionPost {
    TFreqCaptionTexts freq;
    TLevelCaptionTexts level;
    std::array<int32_t, kLevelCaptionCount> levelTop{};
    int32_t panelWidth = 0;
    int32_t panelLeft = 0;
    friend bool operator==(const TCaptionPost &, const TCaptionPost &) = default;
};

enum class TBoxKind : std::uint8_t { Warning, Critical };

class TSpectrum3DMailbox {
public:
    // Asks the window thread (through its own queue) to call Serve, or
    // TakeCaptions. Called on the render thread, outside the mailbox's lock.
    using TPost = void (*)(void *aContext);
    // Shows one box and returns when it is closed. Window thread.
    using TShow = void (*)(void *aContext, TBoxKind aKind, const char *aText);

    // Boxes queued at most; further ones are dropped (only a frame let go
    // on while stopping, or the window thread itself, can queue more than
    // one).
    static constexpr int kQueueSize = 8;

    TSpectrum3DMailbox(void *aContext, TPost aPostServe, TPost aPostCaptions);
    TSpectrum3DMailbox(const TSpectrum3DMailbox &) = delete;
    TSpectrum3DMailbox &operator=(const TSpectrum3DMailbox &) = delete;

    // Render thread: queues a box (aText a constant), has Serve posted and
    // waits until the box has been shown and closed, or until the window
    // thread lets the frame go on (ReleaseWaitingFrame).
    void RequestBox(TBoxKind aKind, const char *aText);
    // Window thread: queues a box without waiting; the next Serve shows it.
    void QueueBox(TBoxKind aKind, const char *aText);
    // Window thread: shows the queued boxes in order through aShow, each
    // after the one before was closed; boxes asked for meanwhile are shown
    // too. Does nothing while a box of this mailbox is already up further
    // down the stack: that Serve goes on with them. The number shown.
    int Serve(TShow aShow, void *aContext);
    // Window thread: a box of this mailbox is up.
    bool Showing() const;
    // Window thread, while stopping: lets a waiting frame go on although
    // its box has not been closed (that box is up further down the stack,
    // or cannot come up before the stop ends). A box not yet shown stays
    // queued and is shown later.
    void ReleaseWaitingFrame();
    // Window thread: boxes queued and not yet shown.
    int Queued() const;

    // Render thread: hands over the latest captions; posts TakeCaptions
    // unless a post is already on its way.
    void PostCaptions(const TCaptionPost &aCaptions);
    // Window thread: the captions posted since the last call; false when
    // none.
    bool TakeCaptions(TCaptionPost &aOut);

private:
    struct TEntry {
        const char *text;
        TBoxKind kind;
        std::uint64_t id;
    };
    // Under FLock. The id of the queued box, or 0 when the queue is full.
    std::uint64_t Push(TBoxKind aKind, const char *aText);

    void *const FContext;
    const TPost FPostServe;
    const TPost FPostCaptions;

    mutable std::mutex FLock;
    std::condition_variable FAnswered;
    std::array<TEntry, kQueueSize> FQueue{};
    int FHead = 0;
    int FCount = 0;
    std::uint64_t FLastId = 0;     // the last box queued
    std::uint64_t FClosedId = 0;   // every box up to this one was shown and closed
    std::uint64_t FReleasedId = 0; // frames waiting for boxes up to this one go on
    bool FShowing = false;         // the re-entrancy guard of Serve

    TCaptionPost FCaptions;
    bool FCaptionsFresh = false;
    bool FCaptionPostPending = false;
};

} // namespace hg
