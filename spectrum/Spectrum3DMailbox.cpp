// TSpectrum3DMailbox (see Spectrum3DMailbox.h): the boxes and captions a
// display's frames hand to its window thread. Render thread and window
// thread, as each function's comment in the header says.
#include "Spectrum3DMailbox.h"

namespace hg {

TSpectrum3DMailbox::TSpectrum3DMailbox(void *aContext, TPost aPostServe, TPost aPostCaptions)
    : FContext(aContext), FPostServe(aPostServe), FPostCaptions(aPostCaptions)
{
}

// Appends at slot (FHead + FCount) % kQueueSize; with FHead 6 and FCount 3 that is slot 1. Ids
// start at 1, so 0 can mean "full", and a dropped box uses no id.
std::uint64_t TSpectrum3DMailbox::Push(TBoxKind aKind, const char *aText)
{
    if (FCount == kQueueSize)
        return 0;
    const std::uint64_t id = ++FLastId;
    FQueue[static_cast<std::size_t>((FHead + FCount) % kQueueSize)] = {aText, aKind, id};
    ++FCount;
    return id;
}

void TSpectrum3DMailbox::RequestBox(TBoxKind aKind, const char *aText)
{
    std::unique_lock<std::mutex> lock(FLock);
    const std::uint64_t id = Push(aKind, aText);
    if (id == 0)
        return;
    // The lock is released before posting so that the post callback runs outside it, as TPost
    // requires.
    lock.unlock();
    FPostServe(FContext);
    lock.lock();
    // Ids only grow and boxes are closed in queue order, so FClosedId >= id means this box was
    // shown and closed.
    FAnswered.wait(lock, [&] { return FClosedId >= id || FReleasedId >= id; });
}

void TSpectrum3DMailbox::QueueBox(TBoxKind aKind, const char *aText)
{
    std::lock_guard<std::mutex> lock(FLock);
    Push(aKind, aText);
}

int TSpectrum3DMailbox::Serve(TShow aShow, void *aContext)
{
    std::unique_lock<std::mutex> lock(FLock);
    // A Serve called from inside aShow's event loop returns 0 here; the outer loop's while goes on
    // to the boxes queued meanwhile.
    if (FShowing)
        return 0;
    // Ends the showing state however aShow returns.
    struct TShowingScope {
        TSpectrum3DMailbox &box;
        std::unique_lock<std::mutex> &lock;
        std::uint64_t id;
        // Runs at the end of each pass and also when aShow throws. It notifies outside the lock,
        // then relocks so the while condition and the unique_lock's own destructor find the lock
        // held.
        ~TShowingScope()
        {
            if (!lock.owns_lock())
                lock.lock();
            box.FShowing = false;
            if (box.FClosedId < id)
                box.FClosedId = id;
            lock.unlock();
            box.FAnswered.notify_all();
            lock.lock();
        }
    };
    int shown = 0;
    while (FCount > 0) {
        // Copied before the slot is freed, since Push may reuse it once the lock is dropped.
        const TEntry entry = FQueue[static_cast<std::size_t>(FHead)];
        FHead = (FHead + 1) % kQueueSize;
        --FCount;
        FShowing = true;
        TShowingScope scope{*this, lock, entry.id};
        lock.unlock();
        aShow(aContext, entry.kind, entry.text);
        ++shown;
    }
    return shown;
}

bool TSpectrum3DMailbox::Showing() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FShowing;
}

int TSpectrum3DMailbox::Queued() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FCount;
}

void TSpectrum3DMailbox::ReleaseWaitingFrame()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Covers every box queued so far; those not yet shown stay queued.
        FReleasedId = FLastId;
    }
    FAnswered.notify_all();
}

void TSpectrum3DMailbox::PostCaptions(const TCaptionPost &aCaptions)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCaptions = aCaptions;
        FCaptionsFresh = true;
        // Only the first hand-over since the last TakeCaptions posts; later ones just overwrite
        // FCaptions.
        post = !FCaptionPostPending;
        FCaptionPostPending = true;
    }
    if (post)
        FPostCaptions(FContext);
}

bool TSpectrum3DMailbox::TakeCaptions(TCaptionPost &aOut)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Cleared even when nothing is fresh, so the next PostCaptions posts again.
    FCaptionPostPending = false;
    if (!FCaptionsFresh)
        return false;
    aOut = FCaptions;
    FCaptionsFresh = false;
    return true;
}

} // namespace hg
