/*
 * Records where C++ exceptions are raised, per thread, and later turns a record into source-level
 * frames. recordThrow fills one slot of a thread-local ring of eight records with up to 64 raw
 * instruction addresses gathered by _Unwind_Backtrace, tagged with the exception object's address,
 * and does no allocation or symbol lookup. RecordedStack searches this thread's ring from the
 * newest record back for that address, falls back to the newest record, copies it, and resolves
 * the addresses with backward under a process-wide mutex. It drops the leading recording frames
 * and expands inlined calls into separate frames.
 */
#include "client/core/data/ExceptionTracking.h"

#define BACKWARD_HAS_DW 1
#define BACKWARD_HAS_UNWIND 1
#include <unwind.h>

#include <atomic>
#include <backward.hpp>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace qax {

namespace {

// Walks deeper than this are cut off by captureFrame, so only the 64 innermost frames of a throw
// are kept.
constexpr int MaxFrames = 64;
// Ring size per thread: the ninth throw on a thread overwrites the first, so an exception looked
// up after eight later throws on the same thread gets the newest record instead of its own.
constexpr int EntryCount = 8;

// Plain data only: it lives in thread-local storage of every thread and is written inside throws.
struct ThrowRecord
{
    const void* object;
    int count;
    void* frames[MaxFrames];
};

struct ThreadRecords
{
    ThrowRecord entries[EntryCount];
    unsigned next;
};

// Zero-initialized per thread; next counts every recorded throw on the thread and, modulo
// EntryCount, picks the slot for the next one.
thread_local ThreadRecords tlsRecords;
// Read with relaxed order in recordThrow, so a change takes effect for throws that start after it
// is seen; records already stored stay readable.
std::atomic<bool> tracking{true};

struct CaptureState
{
    ThrowRecord* record;
};

// Called by _Unwind_Backtrace once per frame; returning _URC_END_OF_STACK ends the walk when the
// record is full or the frame has no address.
_Unwind_Reason_Code captureFrame(_Unwind_Context* context, void* arg)
{
    auto* state = static_cast<CaptureState*>(arg);
    if (state->record->count >= MaxFrames) {
        return _URC_END_OF_STACK;
    }
    int beforeInstruction = 0;
    // A nonzero beforeInstruction means the address already points at the faulting instruction (as
    // in a signal frame), so it is kept unchanged.
    uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (ip == 0) {
        return _URC_END_OF_STACK;
    }
    // A return address points past the call; the call itself is one byte earlier.
    if (beforeInstruction == 0) {
        ip -= 1;
    }
    state->record->frames[state->record->count++] = reinterpret_cast<void*>(ip);
    return _URC_NO_REASON;
}

// lastIndexOf gives -1 when there is no slash, so mid(0) returns the whole text;
// "/usr/lib/libx.so" gives "libx.so".
QString baseName(const std::string& path)
{
    const QString text = QString::fromStdString(path);
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

// Matched by substring on the object's function name, so any frame whose name contains either text
// counts as recording machinery.
bool isOwnFrame(const backward::ResolvedTrace& trace)
{
    const std::string& name = trace.object_function;
    return name.find("__cxa_throw") != std::string::npos || name.find("qax::detail::recordThrow") != std::string::npos;
}

// One unwound address may stand for several procedures when calls were inlined into it.
void appendFrames(const backward::ResolvedTrace& trace, QVector<StackFrame>& out)
{
    const QString module = baseName(trace.object_filename);
    const QString outer =
        QString::fromStdString(!trace.object_function.empty() ? trace.object_function : trace.source.function);
    // A frame without a source file is dropped together with all the inlined calls it holds.
    if (trace.source.filename.empty()) {
        return;
    }
    const auto& inliners = trace.inliners;
    if (inliners.empty()) {
        out.append({outer, module, baseName(trace.source.filename), static_cast<int>(trace.source.line)});
        return;
    }
    // inliners run from the outermost inlined call to the innermost; the line table gives the innermost
    // place, each inliner the place its own call was made from.
    out.append({QString::fromStdString(inliners.back().function),
                module,
                baseName(trace.source.filename),
                static_cast<int>(trace.source.line)});
    // Example with inliners [A, B]: the first entry is B at the line-table place, then k=1 adds A
    // at inliners[1]'s place, then k=0 adds outer at inliners[0]'s place, three frames innermost
    // first.
    for (std::size_t k = inliners.size(); k-- > 0;) {
        const QString caller = k == 0 ? outer : QString::fromStdString(inliners[k - 1].function);
        out.append({caller, module, baseName(inliners[k].filename), static_cast<int>(inliners[k].line)});
    }
}

std::mutex resolverMutex;

} // namespace

namespace detail {

// Runs while a throw is in progress, so it only writes plain data into the thread's own ring and
// never throws.
void recordThrow(const void* exceptionObject) noexcept
{
    if (!tracking.load(std::memory_order_relaxed)) {
        return;
    }
    ThreadRecords& records = tlsRecords;
    // The slot is filled before next is advanced, so RecordedStack on this thread sees the record
    // only once it is complete.
    ThrowRecord& record = records.entries[records.next % EntryCount];
    record.object = exceptionObject;
    record.count = 0;
    CaptureState state{&record};
    _Unwind_Backtrace(&captureFrame, &state);
    ++records.next;
}

} // namespace detail

void StartExceptionTracking()
{
    tracking.store(true);
}

void StopExceptionTracking()
{
    tracking.store(false);
}

QVector<StackFrame> RecordedStack(const void* exceptionObject)
{
    const ThreadRecords& records = tlsRecords;
    if (records.next == 0) {
        return {};
    }
    const ThrowRecord* chosen = nullptr;
    // Only slots written so far are searched; with next = 11 the search visits slots 2, 1, 0, 7,
    // 6, 5, 4, 3.
    const unsigned available = records.next < EntryCount ? records.next : EntryCount;
    for (unsigned back = 1; back <= available; ++back) {
        const ThrowRecord& candidate = records.entries[(records.next - back) % EntryCount];
        if (candidate.object == exceptionObject) {
            chosen = &candidate;
            break;
        }
    }
    if (chosen == nullptr) {
        chosen = &records.entries[(records.next - 1) % EntryCount];
    }
    // Working from a copy keeps the frames fixed even if a throw during resolution records into
    // this same ring.
    ThrowRecord copy;
    std::memcpy(&copy, chosen, sizeof copy);

    QVector<StackFrame> frames;
    // Symbol resolution runs on one thread at a time; each call builds its own resolver inside the
    // lock.
    std::lock_guard<std::mutex> lock(resolverMutex);
    backward::TraceResolver resolver;
    backward::StackTrace dummy;
    // The resolver is prepared with an empty trace before it resolves single addresses.
    resolver.load_stacktrace(dummy);
    bool skipping = true;
    for (int i = 0; i < copy.count; ++i) {
        const backward::ResolvedTrace trace =
            resolver.resolve(backward::ResolvedTrace(backward::Trace(copy.frames[i], i)));
        // Only the leading run of recording frames is skipped; after the first other frame, every
        // later frame is kept even if its name matches.
        if (skipping) {
            // Leave out the recording machinery above the throw itself.
            if (isOwnFrame(trace)) {
                continue;
            }
            skipping = false;
        }
        appendFrames(trace, frames);
    }
    return frames;
}

} // namespace qax
