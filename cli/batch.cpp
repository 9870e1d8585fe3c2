// The batch's runs, their progress and its summary.
#include "cli/batch.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "cli/progress.h"
#include "cli/report.h"
#include "platform/library.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace lumaglide::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each job sits behind its own pointer, because its reading thread keeps a reference to it while
// the run lasts. A job goes from Waiting to Running and then to Done, Failed or Stopped; runBatch
// may settle it as Skipped or Failed beforehand, and the scheduler then passes over it.
struct Job {
    enum class State { Waiting, Skipped, Running, Done, Failed, Stopped };

    std::string input, output;
    int64_t bytes = 0;  // INPUT's size: the measure of its work, for the time left
    State state = State::Waiting;
    std::string reason;  // why it failed
    // What its progress line said last.
    int64_t frames = 0;
    // -1 until a progress line gives a figure; until then the running job adds nothing to the work
    // done.
    int percent = -1;
    platform::ChildProcess process;
    std::thread reader;  // reads what the run says, then waits for its end
    // Set under the batch's mutex as the reader's last change. A run that could not start sets it
    // too, but has no thread to join.
    bool ended = false;  // the reader is done
};

// The batch's shared state: the reading threads fill in their jobs, the
// main thread starts, reaps and shows them.
class Batch {
public:
    Batch(const Options& o, std::vector<std::unique_ptr<Job>>& jobs)
        : options_(o),
          jobs_(jobs),
          progress_(o.progress == Options::Progress::On ||
                    (o.progress == Options::Progress::Auto &&
                     platform::File::standard(platform::File::Standard::Error).isTerminal())) {}

    int run(int jobsAtOnce);

private:
    bool start(Job& job);
    void read(Job& job);
    void message(Job& job, const std::string& line);
    void show(bool last);
    int summary();

    const Options& options_;
    std::vector<std::unique_ptr<Job>>& jobs_;
    // Guards the jobs' changing fields and said_ while readers are alive. The main thread holds it
    // except while joining or waiting.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> said_;  // the notes and warnings shown, each once
    Clock::time_point start_ = Clock::now();
    BatchProgress progress_;
};

std::string nameOf(const std::string& path) { return fs::u8path(path).filename().u8string(); }

// Called with the mutex held, so the new reader cannot change the job before run has counted it as
// running. On failure the job is settled at once and takes no slot.
bool Batch::start(Job& job) {
    std::vector<std::string> arguments = options_.runArguments;
    // Its progress line tells the batch's; "--" keeps names that start with a dash names.
    arguments.insert(arguments.end(), {"--progress", "--", job.input, job.output});
    platform::ChildProcess::Pipes pipes;
    pipes.input = true;  // at its end at once: a run reads no terminal
    pipes.error = true;
    pipes.passStops = true;  // a Ctrl-C reaches it through the batch, once
    std::string error;
    if (!job.process.start(platform::executablePath(), arguments, pipes, error)) {
        job.state = Job::State::Failed;
        job.reason = error;
        job.ended = true;
        return false;
    }
    job.process.input().close();
    job.state = Job::State::Running;
    job.reader = std::thread([this, &job] { read(job); });
    return true;
}

// The body of a job's thread. It reads and waits without the mutex, taking it just to record a
// line or the result, so a quiet run holds up nobody.
void Batch::read(Job& job) {
    char buffer[4096];
    std::string pending;
    size_t got = 0;
    // Lines end in a line feed, the progress line's updates in a carriage return.
    auto take = [&](bool all) {
        // Cuts off one line per turn and keeps an unfinished tail for the next read: "a\rb" gives
        // "a" and leaves "b". With all set, the tail counts as a line too. A "\r\n" gives an
        // additional empty line, which is dropped below.
        for (size_t end; (end = pending.find_first_of("\r\n")) != std::string::npos || (all && !pending.empty());) {
            if (end == std::string::npos) end = pending.size();
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::lock_guard<std::mutex> lock(mutex_);
            int64_t frames = 0;
            int percent = -1;
            if (Progress::parse(line, frames, percent)) {
                job.frames = frames;
                job.percent = percent;
            } else if (!line.empty()) {
                message(job, line);
            }
        }
    };
    while (job.process.error().read(buffer, sizeof buffer, got) == platform::File::Io::Done) {
        pending.append(buffer, got);
        take(false);
    }
    take(true);
    // Waits after the pipe has been drained: a child blocked on a full pipe would not end.
    const int status = job.process.wait();
    std::lock_guard<std::mutex> lock(mutex_);
    // Success is tested before the stop signal, so a run that finished in spite of a stop still
    // counts as done.
    if (status == 0) {
        job.state = Job::State::Done;
    } else if (platform::stopSignal()) {
        job.state = Job::State::Stopped;
    } else {
        job.state = Job::State::Failed;
        // The run's own last message explains more than its exit status, so it is kept if there is
        // one.
        if (job.reason.empty())
            job.reason = status > 0 ? "the run failed (exit status " + std::to_string(status) + ")"
                                    : "the run was ended by a signal";
    }
    job.ended = true;
    changed_.notify_all();
}

// A line of the run's own: a note or warning is shown once for the batch,
// anything else is its failure.
void Batch::message(Job& job, const std::string& line) {
    const std::string prefix = "lumaglide: ";
    const std::string text = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
    if (text.rfind("note: ", 0) == 0 || text.rfind("warning: ", 0) == 0) {
        // The text is compared without the file's name, so a warning shared by ten inputs appears
        // once, under the first input that gave it.
        if (!said_.insert(text).second) return;
        progress_.clear();
        const bool isNote = text[0] == 'n';
        const std::string what = text.substr(isNote ? 6 : 9);
        (isNote ? note : warning)(nameOf(job.input) + ": " + what);
        return;
    }
    // A later line replaces an earlier one, so the last is kept. The summary prints it just for
    // failed jobs.
    job.reason = text;
}

// Needs the mutex held, as it reads what the readers write. Skipped jobs are left out of the
// total.
void Batch::show(bool last) {
    int64_t frames = 0, bytes = 0;
    double workDone = 0;
    int finished = 0, failed = 0, total = 0;
    for (const auto& job : jobs_) {
        if (job->state == Job::State::Skipped) continue;
        ++total;
        frames += job->frames;
        const bool over = job->state == Job::State::Done || job->state == Job::State::Failed;
        finished += over;
        failed += job->state == Job::State::Failed;
        // A run that failed tells nothing of how long the others take.
        if (job->state == Job::State::Failed) continue;
        bytes += job->bytes;
        if (over)
            workDone += static_cast<double>(job->bytes);
        else if (job->state == Job::State::Running && job->percent >= 0)
            workDone += static_cast<double>(job->bytes) * job->percent / 100.0;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // Assumes time goes with input bytes. With two files of 100 bytes, one done and one at 50
    // percent after 30 s, the work done is 150 of 200, so 30 * 50 / 150 = 10 s are left. -1 stands
    // for no estimate and avoids a division by zero.
    const double left = workDone > 0 ? seconds * (static_cast<double>(bytes) - workDone) / workDone : -1;
    progress_.show(finished, total, failed, frames, seconds, left, last);
}

// Reads the jobs without the mutex, so it must come after every reader has been joined.
int Batch::summary() {
    int done = 0, skipped = 0, failed = 0, stopped = 0;
    int64_t frames = 0;
    for (const auto& job : jobs_) {
        done += job->state == Job::State::Done;
        skipped += job->state == Job::State::Skipped;
        failed += job->state == Job::State::Failed;
        // A job still Waiting here was never started because of a stop.
        stopped += job->state == Job::State::Stopped || job->state == Job::State::Waiting;
        frames += job->frames;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char rate[96];
    std::snprintf(rate, sizeof rate, "%lld frames in %.1f s (%.1f fps)", static_cast<long long>(frames), seconds,
                  seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
    tell(std::string(platform::stopSignal() ? "interrupted: " : "") + std::to_string(done) + " done, " +
         std::to_string(skipped) + " skipped (there already), " + std::to_string(failed) + " failed" +
         (stopped ? ", " + std::to_string(stopped) + " not done" : "") + "; " + rate);
    for (const auto& job : jobs_)
        if (job->state == Job::State::Failed) tell("failed: " + job->input + ": " + job->reason);
    // Comes after the report, so an interrupted batch still tells its counts and failures.
    if (platform::stopSignal()) platform::exitBySignal(platform::stopSignal());
    return failed ? kExitError : kExitSuccess;
}

// Each turn joins ended readers, fills the free slots in input order, shows progress and sleeps.
int Batch::run(int jobsAtOnce) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t next = 0;
    int running = 0;
    while (true) {
        for (auto& job : jobs_)
            if (job->ended && job->reader.joinable()) {
                // Other readers can record their lines during the join. The ended reader needs the
                // mutex no more, so the join is short.
                lock.unlock();
                job->reader.join();
                lock.lock();
                --running;
            }
        // No run starts once a stop was asked for.
        for (; !platform::stopSignal() && running < jobsAtOnce && next < jobs_.size(); ++next) {
            Job& job = *jobs_[next];
            if (job.state != Job::State::Waiting) continue;
            if (start(job)) ++running;
        }
        // Even after a stop, the loop goes on until running is 0: destroying a thread that was not
        // joined would terminate the program.
        const bool over = running == 0 && (next == jobs_.size() || platform::stopSignal());
        show(over);
        if (over) break;
        // Releases the mutex so readers can record. They notify just when a run ends, so the
        // timeout is what picks up new percentages, a stop signal, or an end notified while this
        // thread was not waiting.
        changed_.wait_for(lock, std::chrono::milliseconds(250));
    }
    lock.unlock();
    return summary();
}

// DIR itself: there, or made now.
bool outputFolder(const std::string& dir, std::string& error) {
    std::error_code e;
    const fs::path path = fs::u8path(dir);
    if (fs::is_directory(path, e)) return true;
    if (fs::exists(path, e)) {
        error = "--output-dir is not a folder: " + dir;
        return false;
    }
    // Makes the last level alone; a missing parent is an error.
    if (fs::create_directory(path, e)) return true;
    error = "cannot make the folder " + dir + ": " + e.message();
    return false;
}

}  // namespace

// Settles every input before any run starts, so a clash of names ends the batch with nothing
// corrected.
int runBatch(const Options& o) {
    std::string error;
    if (!outputFolder(o.outputDir, error)) return fail(error);
    std::vector<std::unique_ptr<Job>> jobs;
    std::map<std::string, std::string> outputs;  // each OUTPUT, and the INPUT that goes there
    for (const std::string& input : o.inputs) {
        auto job = std::make_unique<Job>();
        job->input = input;
        const std::string name = nameOf(input);
        job->output = (fs::u8path(o.outputDir) / fs::u8path(name)).u8string();
        // The folders of the inputs are dropped, so a/x.mp4 and b/x.mp4 both lead to DIR/x.mp4.
        // The same input given twice clashes too.
        const auto [at, added] = outputs.emplace(job->output, input);
        if (!added) return fail(at->second + " and " + input + " would both be corrected into " + job->output, kExitUsage);
        std::error_code e;
        const uintmax_t size = fs::file_size(fs::u8path(input), e);
        // An unreadable size does not fail the job here; it just weighs nothing in the time left.
        job->bytes = e ? 0 : static_cast<int64_t>(size);
        // A path such as "clips/" has an empty last part, which would make the output DIR itself.
        if (name.empty() || name == "." || name == "..") {
            job->state = Job::State::Failed;
            job->reason = "INPUT names a folder, not a file";
        } else if (platform::sameFile(platform::identityOfPath(input), platform::identityOfPath(job->output))) {
            job->state = Job::State::Failed;
            job->reason = "INPUT is in " + o.outputDir + " already: its OUTPUT would be INPUT itself";
        } else if (!o.force && fs::symlink_status(fs::u8path(job->output), e).type() != fs::file_type::not_found) {
            job->state = Job::State::Skipped;
        }
        jobs.push_back(std::move(job));
    }
    Batch batch(o, jobs);
    // A jobs option of 0 selects the default: 16 cores give 16 / 6 = 2 runs, 4 cores give 1.
    return batch.run(o.jobs ? o.jobs : defaultJobs());
}

}  // namespace lumaglide::cli
