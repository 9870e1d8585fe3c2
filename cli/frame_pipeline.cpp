// Reading ahead, filtering and writing behind.
#include "cli/frame_pipeline.h"

#include <chrono>
#include <condition_variable>
#include <new>
#include <stdexcept>
#include <thread>

#include "cli/frame_ring.h"
#include "platform/signals.h"

namespace lumaglide::cli {

void FirstFailure::report(int64_t frame, const std::string& message, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reported_ && frame >= frame_) return;
    reported_ = true;
    frame_ = frame;
    message_ = message;
    code_ = code;
}

bool FirstFailure::any() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reported_;
}

int FirstFailure::exit() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reported_ ? fail(message_, code_) : 0;
}

namespace {

// A thread that may have to be left behind: one blocked in a read or a write
// that the system will not end (a producer or consumer that pauses) must not
// keep a stopped run from ending.
class StoppableThread {
public:
    template <class Body>
    void start(Body body) {
        thread_ = std::thread([this, body] {
            body();
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            ended_.notify_all();
        });
    }
    // Waits for the end, calling `poke` meanwhile; once the run is asked to
    // stop (or at once when `bounded`), for about a second at most: false
    // when the end did not come, and the thread is left behind.
    template <class Poke>
    bool join(bool bounded, Poke poke) {
        if (!thread_.joinable()) return true;
        std::unique_lock<std::mutex> lock(mutex_);
        for (int i = 0; i < 10 && !done_;) {
            poke();
            ended_.wait_for(lock, std::chrono::milliseconds(100), [&] { return done_; });
            if (bounded || platform::stopSignal()) ++i;
        }
        if (!done_) {
            thread_.detach();
            return false;
        }
        lock.unlock();
        thread_.join();
        return true;
    }

private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
};

// The reading thread, with what it shares with the run: it reads frames ahead
// into the source ring until the input ends, fails or the run stops it.
class ReadAhead {
public:
    ReadAhead(FrameReader& reader, FrameRing& sources, platform::Waker& waker, FirstFailure& failure)
        : reader_(reader), sources_(sources), waker_(waker), failure_(failure) {}

    void start() {
        thread_.start([this] { body(); });
    }

    // Stops the reading, whatever the reader is waiting for, and waits for
    // it briefly. False when it did not come back (a read the system would
    // not end): the process must then end without waiting for it.
    bool stop() {
        sources_.close();
        return thread_.join(true, [this] { waker_.wake(); });
    }

private:
    void body() {
#if defined(_WIN32)
        waker_.attachThisThread();
#endif
        std::string error;
        // The first frame's header line is read already.
        for (bool first = true;; first = false) {
            const int64_t frame = reader_.framesRead() + 1;
            FrameSlot* slot = nullptr;
            try {
                slot = sources_.beginPut();
            } catch (const std::bad_alloc&) {
                failure_.report(frame, outOfMemory(reader_));
            } catch (const std::length_error&) {
                failure_.report(frame, outOfMemory(reader_));
            }
            if (!slot) break;
            const ReadResult r = first ? ReadResult::Frame : reader_.next(error);
            if (r == ReadResult::Frame && reader_.readFrame(slot->frame, error) == ReadResult::Frame) {
                slot->header = reader_.frameHeader();
                sources_.endPut();
                continue;
            }
            if (!error.empty()) failure_.report(frame, error);
            break;
        }
        sources_.close();
    }

    FrameReader& reader_;
    FrameRing& sources_;
    platform::Waker& waker_;
    FirstFailure& failure_;
    StoppableThread thread_;
};

// A closed pipe stops the run as SIGPIPE would, unless it is the encoder's,
// whose own failure is the one to report.
void writeFailed(Outputs& outputs, int64_t frame, const std::string& error, FirstFailure& failure) {
    if (outputs.brokenPipe() && platform::kBrokenPipe && !outputs.given())
        platform::requestStop(platform::kBrokenPipe);
    else
        failure.report(frame, error);
}

// The writing thread: it writes each finished frame with its stats row, in
// order, until the ring closes or a write fails; a failed write stops the
// whole run.
void writeBehind(FrameRing& results, Outputs& outputs, FrameRing& sources, platform::Waker& waker,
                 FirstFailure& failure) {
    std::string error;
    for (int64_t frame = 1; FrameSlot* slot = results.beginTake(); ++frame) {
        const bool ok = outputs.write(*slot, error);
        results.endTake();
        if (ok) continue;
        writeFailed(outputs, frame, error, failure);
        break;
    }
    results.close();
    sources.close();
    waker.wake();
}

}  // namespace

int64_t runFrames(FrameReader& reader, FrameFilter& filter, Outputs& outputs,
                  const std::vector<Endpoint>& inputs, Progress& progress, platform::Waker& waker,
                  FirstFailure& failure, bool& joined) {
    joined = true;
    std::string error;
    const ReadResult first = reader.next(error);
    if (first == ReadResult::Error) failure.report(1, error);
    if (first != ReadResult::Frame) return 0;

    // Two slots each way, so that one is read (or written) while the filter
    // works on the other. They outlive the run when a thread had to be left
    // behind, which the process then ends with.
    struct Rings {
        FrameRing sources, results;
    };
    Rings* rings = new Rings{
        FrameRing(2, reader.format(), reader.layout(), reader.width(), reader.height(), maxHeaderLine, 0),
        FrameRing(2, reader.format(), reader.layout(), reader.width(), reader.height(), maxHeaderLine,
                  FrameStatsWriter::rowBytes)};
    FrameRing &sources = rings->sources, &results = rings->results;
    ReadAhead readAhead(reader, sources, waker, failure);
    readAhead.start();
    StoppableThread writeThread;
    // A stop request ends the run even while a thread waits for a ring.
    std::thread watch([&] {
        waker.waitUntilWoken();
        if (platform::stopSignal()) {
            sources.close();
            results.close();
        }
    });

    int64_t filtered = 0;
    while (!platform::stopSignal()) {
        FrameSlot* source = sources.beginTake();
        if (!source) break;
        const int64_t frame = filtered + 1;
        FrameSlot* result = nullptr;
        try {
            result = results.beginPut();  // null once the writer has failed
        } catch (const std::bad_alloc&) {
            failure.report(frame, outOfMemory(reader));
        }
        if (!result) break;
        if (!filter.filter(source->frame, result->frame, frame, outputs.wantsStats() ? &outputs.stats : nullptr,
                           result->statsRow, error)) {
            failure.report(frame, error);
            break;
        }
        result->header = source->header;
        sources.endTake();
        if (!outputs.opened()) {
            int code = kExitError;
            if (!outputs.open(inputs, error, code)) {
                failure.report(frame, error, code);
                break;
            }
            writeThread.start([&] { writeBehind(results, outputs, sources, waker, failure); });
        }
        results.endPut();
        progress.frameDone(++filtered);
    }
    joined = readAhead.stop();
    waker.wake();
    watch.join();
    results.close();
    // The writer ends with the ring, unless a stopped run finds it blocked
    // in a write to a consumer that pauses.
    joined = writeThread.join(false, [] {}) && joined;
    if (joined) delete rings;
    return filtered;
}

void finishOutputs(Outputs& outputs, const std::vector<Endpoint>& inputs, FirstFailure& failure) {
    if (failure.any() || platform::stopSignal()) return;
    std::string error;
    int code = kExitError;
    if (!outputs.opened() && !outputs.open(inputs, error, code))
        failure.report(FirstFailure::kAfterAllFrames, error, code);
    else if (outputs.opened() && !outputs.finish(error))
        writeFailed(outputs, FirstFailure::kAfterAllFrames, error, failure);
}

}  // namespace lumaglide::cli
